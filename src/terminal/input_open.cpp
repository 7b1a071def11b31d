#include "terminal/standard_streams.h"

#include "core/guarded_open.h"
#include "terminal/interruption.h"

#include <QIODevice>

namespace Terminal {

Core::Result<std::unique_ptr<QIODevice>> openInput(const QString &path)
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

} // namespace Terminal
