#include "cli/output.h"

#include "cli/standard_output.h"

namespace Cli {

namespace {

Output *current = nullptr;

} // namespace

void Output::say(const QString &line)
{
    writeError(line.toUtf8() + '\n');
}

void Output::sayFailure(const QString &explanation, const QString &details)
{
    say(QStringLiteral("Erro: %1").arg(explanation));
    if (!details.trimmed().isEmpty())
        say(QStringLiteral("Detalhes: %1").arg(details.trimmed()));
}

Core::Result<qint64> BufferOutput::writeOutput(const QByteArray &bytes)
{
    output += bytes;
    return Core::Result<qint64>::success(bytes.size());
}

void BufferOutput::writeError(const QByteArray &bytes)
{
    error += bytes;
}

Output &runOutput()
{
    static ProcessOutput process;
    return current ? *current : process;
}

RunOutputScope::RunOutputScope(Output &output) : m_previous(current)
{
    current = &output;
}

RunOutputScope::~RunOutputScope()
{
    current = m_previous;
}

} // namespace Cli
