#include "tool_procedure/key_attempt.h"

#include "core/code_form.h"
#include "core/guarded_open.h"
#include "core/whole_file.h"
#include "tool_procedure/tool_commands.h"
#include "tool_procedure/tool_messages.h"

#include <QIODevice>
#include <QStringList>

namespace ToolProcedure {

namespace {

// Whether text holds only characters at or below the blank, control characters included.
bool isBlankText(const QString &text)
{
    for (const QChar character : text) {
        if (character.unicode() > u' ')
            return false;
    }
    return true;
}

// What the runner itself saw of the two stages: its account of a stage that did not end
// normally and, when the tool said nothing at all, how each stage ended, so that no
// failure is left without a word about it.
QString stageReport(const QString &toolMessages, const CommandOutput &extraction, const CommandOutput &signature)
{
    QStringList report;
    for (const CommandOutput *stage : {&extraction, &signature}) {
        if (!stage->problem.isEmpty())
            report << stage->problem;
    }
    if (isBlankText(toolMessages) && report.isEmpty())
        report << QStringLiteral("O OpenSSL não escreveu nenhuma mensagem (códigos de saída: extração da chave %1, "
                                 "assinatura %2).")
                      .arg(extraction.exitCode)
                      .arg(signature.exitCode);
    return report.join(QLatin1Char('\n'));
}

// Whether the tool's key file is there whole: a PEM block ends in a line of dashes, which a
// file cut short for want of room lacks. Only its last bytes are read, never the key.
bool keyFileIsWhole(const QString &path)
{
    const Core::GuardedFile opened = Core::openGuarded(path);
    constexpr qint64 tail = 8;
    if (!opened)
        return false;
    QIODevice &file = *opened.value();
    if (file.size() < tail || !file.seek(file.size() - tail))
        return false;
    return file.read(tail).trimmed().endsWith("-----");
}

ToolRun shellNotStarted(const CommandOutput &stage)
{
    ToolRun outcome;
    outcome.cause = FailureCause::ShellNotStarted;
    outcome.diagnostics = stage.problem;
    return outcome;
}

} // namespace

KeyAttempt::KeyAttempt(std::unique_ptr<KeyDirectory> keyDirectory)
    : m_keyDirectory(std::move(keyDirectory))
{
}

KeyAttempt::~KeyAttempt() = default;

std::unique_ptr<KeyAttempt> KeyAttempt::begin(const QString &parent, const SigningRun &run, QString &noRoom)
{
    std::unique_ptr<KeyDirectory> keyDirectory = KeyDirectory::create(parent, &noRoom);
    if (keyDirectory && !Core::writeWholeFile(keyDirectory->filePath(signedMessageFileName), run.message).isEmpty()) {
        noRoom = keyDirectory->lackOfRoom();
        keyDirectory.reset();
    }
    if (!keyDirectory)
        return nullptr;
    std::unique_ptr<KeyAttempt> attempt(new KeyAttempt(std::move(keyDirectory)));
    const KeyDirectory &directory = *attempt->m_keyDirectory;

    std::optional<QByteArray> passwordInput;
    const QProcessEnvironment environment =
        extractionEnvironment(directory, run.programDir, run.certificatePath, run.password, passwordInput);
    attempt->m_extraction = std::make_unique<StartedCommand>(keyExtractionCommand(run.programDir), run.workingDir,
                                                             environment, passwordInput);
    if (passwordInput)
        passwordInput->fill('\0');
    // Started while the key is being extracted, so that its start-up is paid meanwhile; it
    // signs only once the key is out (see end()).
    attempt->m_signature =
        std::make_unique<StartedCommand>(signatureCommand(run.programDir), run.workingDir,
                                         signatureEnvironment(directory, run.programDir), std::nullopt,
                                         StartedCommand::Start::Held);
    return attempt;
}

std::optional<ToolRun> KeyAttempt::end(QString &noRoom)
{
    const CommandOutput extraction = m_extraction->finish();
    if (!extraction.started)
        return shellNotStarted(extraction);
    const bool keyExtracted = keyFileIsWhole(m_keyDirectory->filePath(keyFileName));
    // The tool reports success with an empty key file when the key's folder is full.
    if (!keyExtracted) {
        noRoom = m_keyDirectory->lackOfRoom();
        if (!noRoom.isEmpty())
            return std::nullopt;
    }

    // Signed even when no key came out: the tool's complaint then tells what went wrong.
    m_signature->release();
    const CommandOutput signature = m_signature->finish();
    if (!signature.started)
        return shellNotStarted(signature);

    ToolRun outcome;
    if (keyExtracted && signature.exitCode == 0 && Core::isWellFormedBindingCode(signature.text)) {
        outcome.cause = FailureCause::None;
        outcome.code = signature.text;
        return outcome;
    }
    outcome.diagnostics = keyExtracted ? signature.text : extraction.text + signature.text;
    outcome.cause = causeFromToolMessages(outcome.diagnostics);
    const QString report = stageReport(outcome.diagnostics, extraction, signature);
    if (!report.isEmpty())
        outcome.diagnostics += (outcome.diagnostics.isEmpty() ? QString() : QStringLiteral("\n")) + report;
    return outcome;
}

} // namespace ToolProcedure
