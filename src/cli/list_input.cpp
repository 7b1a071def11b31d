#include "cli/list_input.h"

#include "cli/interruption.h"
#include "core/guarded_open.h"

#include <QIODevice>

namespace Cli {

Core::Result<std::unique_ptr<QIODevice>> openListInput(const QString &path)
{
    Core::GuardedOpenRules rules;
    rules.streamAllowed = true;
    rules.stopWaiting = interrupted;
    Core::GuardedFile opened = Core::openGuarded(path, rules);
    if (!opened)
        return Core::Result<std::unique_ptr<QIODevice>>::failure(Core::FailureCause::InputNotRead,
                                                                 opened.explanation(), opened.details());
    return Core::Result<std::unique_ptr<QIODevice>>::success(std::move(opened.value()));
}

} // namespace Cli
