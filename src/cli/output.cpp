#include "cli/output.h"

#include "cli/exit_status.h"
#include "cli/standard_output.h"
#include "core/program_identity.h"
#include "core/shown_text.h"

#include <QJsonDocument>
#include <QMutexLocker>

namespace Cli {

namespace {

Output *current = nullptr;

} // namespace

namespace {

// The version of the JSON object's keys: a key renamed or removed makes another.
constexpr int jsonFormatVersion = 1;

const QString errorPrefix = QStringLiteral("Erro: ");

} // namespace

Core::Result<qint64> Output::writeOutput(const QByteArray &bytes)
{
    if (m_json)
        return Core::Result<qint64>::success(bytes.size());  // the object takes its place
    return putOnStandardOutput(bytes);
}

void Output::say(const QString &line)
{
    writeError(line.toUtf8() + '\n');
    if (!m_json)
        return;
    const QMutexLocker lock(&m_mutex);
    m_messages.append(line);
    if (line.startsWith(errorPrefix))
        m_errors.append(QJsonObject{{QStringLiteral("explicacao"), line.mid(errorPrefix.size())}});
}

void Output::sayFailure(const QString &explanation, const QString &details)
{
    // The details are someone else's words (the system's, a tool's, a module's, a PSC's), and
    // may quote what a file or an answer held: one line, nothing in it a terminal acts on.
    const QString shownDetails = Core::shownText(details.trimmed());
    writeError((errorPrefix + explanation).toUtf8() + '\n');
    if (!shownDetails.isEmpty())
        writeError(QStringLiteral("Detalhes: %1\n").arg(shownDetails).toUtf8());
    if (m_json)
        noteError(explanation, shownDetails);
}

void Output::noteError(const QString &explanation, const QString &details)
{
    const QMutexLocker lock(&m_mutex);
    m_messages.append(QString(errorPrefix + explanation));
    QJsonObject error{{QStringLiteral("explicacao"), explanation}};
    if (!details.isEmpty()) {
        m_messages.append(QStringLiteral("Detalhes: %1").arg(details));
        error.insert(QStringLiteral("detalhes"), details);
    }
    m_errors.append(error);
}

void Output::answer(const QString &key, const QJsonValue &value)
{
    if (!m_json)
        return;
    const QMutexLocker lock(&m_mutex);
    m_answers.insert(key, value);
}

int Output::endRun(int status)
{
    if (!m_json)
        return status;
    QJsonObject object;
    {
        const QMutexLocker lock(&m_mutex);
        object = m_answers;
        object.insert(QStringLiteral("mensagens"), m_messages);
        object.insert(QStringLiteral("erros"), m_errors);
    }
    object.insert(QStringLiteral("versao"), jsonFormatVersion);
    object.insert(QStringLiteral("programa"), Core::commandLineProgramName());
    object.insert(QStringLiteral("versaoPrograma"), Core::programVersion());
    object.insert(QStringLiteral("situacao"), QJsonObject{{QStringLiteral("codigo"), status},
                                                          {QStringLiteral("nome"), exitStatusName(status)}});
    const Core::Result<qint64> written =
        putOnStandardOutput(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    if (written)
        return status;
    writeError(QStringLiteral("Erro: a resposta em JSON não pôde ser escrita na saída padrão: %1\n")
                   .arg(written.explanation())
                   .toUtf8());
    return status == Interrupted ? status : OutputNotWritten;
}

Core::Result<qint64> BufferOutput::putOnStandardOutput(const QByteArray &bytes)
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
