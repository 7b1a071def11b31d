#include "cli/code_problem.h"

#include "cli/interruption.h"

namespace Cli {

QString codeProblem(const CodeService::BindingCode &code)
{
    if (code.cause() == CodeService::SigningFailure::Interrupted)
        return interruptedText();
    if (code.details().isEmpty())
        return code.explanation();
    return QStringLiteral("%1 (%2)").arg(code.explanation(), code.details());
}

} // namespace Cli
