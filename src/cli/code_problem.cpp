#include "cli/code_problem.h"

#include "cli/interruption.h"

namespace Cli {

namespace {

template <typename Value>
QString problemOf(const Core::Result<Value, CodeService::SigningFailure> &failed)
{
    if (failed.cause() == CodeService::SigningFailure::Interrupted)
        return interruptedText();
    if (failed.details().isEmpty())
        return failed.explanation();
    return QStringLiteral("%1 (%2)").arg(failed.explanation(), failed.details());
}

} // namespace

QString codeProblem(const CodeService::BindingCode &code)
{
    return problemOf(code);
}

QString codeProblem(const CodeService::KeySource::Signatures &signatures)
{
    return problemOf(signatures);
}

} // namespace Cli
