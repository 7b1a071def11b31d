#include "tool_procedure/binding_code.h"

#include "core/code_form.h"
#include "core/certificate_size_limit.h"
#include "core/cnpj.h"
#include "core/guarded_open.h"
#include "tool_procedure/command_runner.h"
#include "tool_procedure/key_directory.h"
#include "tool_procedure/tool_messages.h"
#include "core/whole_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>
#include <optional>

namespace ToolProcedure {

using Core::causeDescription;
using Core::isCnpjText;
using Core::isWellFormedBindingCode;
using Core::maximumCertificateFileSize;
using Core::writeWholeFile;

namespace {

// How one run ended, as the procedure finds it out.
struct ToolRun
{
    FailureCause cause = FailureCause::Unknown;
    QString code;         // the binding code; empty unless cause is None
    QString diagnostics;  // the tool's own messages, or the system's reason for a program failure
    QString messageFile;  // where out.txt was written, or was to be
    QStringList fullKeyFolders;  // the temporary folders with no room for the key, when that was the cause
};

const QString messageFileName = QStringLiteral("out.txt");
const QString keyFileName = QStringLiteral("pout.pem");

// The secrets reach the key-extraction child through these variables of its own
// environment; the command lines only name them, so no character of the password or
// the paths is ever read by the shell as syntax.
const QString passwordVariable = QStringLiteral("GV_CERT_PASSWORD");
const QString certificateVariable = QStringLiteral("GV_CERT_PATH");
const QString keyFileVariable = QStringLiteral("GV_KEY_FILE");
// The run's own copy of the message, beside the key: another copy of the program
// rewriting out.txt meanwhile cannot change what this run signs.
const QString signedMessageVariable = QStringLiteral("GV_MESSAGE_FILE");
const QString signedMessageFileName = QStringLiteral("mensagem.txt");
// The tool beside the program, by its full path: the tools run in another folder when the
// program's own is read-only.
const QString programToolVariable = QStringLiteral("GV_OPENSSL");
const QString configurationVariable = QStringLiteral("OPENSSL_CONF");

#ifdef Q_OS_WIN
// The Windows tool reads its environment in the system's code page, where a password with
// letters outside it would change: the password goes in through standard input, as UTF-8,
// as the Linux tool reads it from the environment. A line ends it, so a line break cannot
// be part of it there.
constexpr bool passwordOnStandardInput = true;
#else
constexpr bool passwordOnStandardInput = false;
#endif

QString variableReference(const QString &name)
{
#ifdef Q_OS_WIN
    return QLatin1Char('"') + QLatin1Char('%') + name + QLatin1Char('%') + QLatin1Char('"');
#else
    return QLatin1String("\"$") + name + QLatin1Char('"');
#endif
}

// The tool in the program's own directory, if there is one there.
QString programTool(const QString &programDir)
{
#ifdef Q_OS_WIN
    const QFileInfo local(QDir(programDir).filePath(QStringLiteral("openssl.exe")));
#else
    const QFileInfo local(QDir(programDir).filePath(QStringLiteral("openssl")));
#endif
    return local.isFile() && local.isExecutable() ? QDir::toNativeSeparators(local.absoluteFilePath()) : QString();
}

// The tool in the program's own directory wins over the one on the search path.
QString opensslCommand(const QString &programDir)
{
    return programTool(programDir).isEmpty() ? QStringLiteral("openssl") : variableReference(programToolVariable);
}

// Each stage is one pipeline and nothing else: the shell then runs it in the background
// without a subshell of its own (see the command runner).
QString keyExtractionCommand(const QString &openssl)
{
    return openssl + QStringLiteral(" pkcs12 -nocerts -nodes -in ") + variableReference(certificateVariable)
        + (passwordOnStandardInput ? QStringLiteral(" -password stdin")
                                   : QStringLiteral(" -password env:") + passwordVariable)
        + QStringLiteral(" | ") + openssl + QStringLiteral(" rsa -out ") + variableReference(keyFileVariable);
}

QString signatureCommand(const QString &openssl)
{
    return openssl + QStringLiteral(" dgst -sha256 -sign ") + variableReference(keyFileVariable) + QLatin1Char(' ')
        + variableReference(signedMessageVariable) + QStringLiteral(" | ") + openssl
        + QStringLiteral(" enc -base64 -e -A");
}

QProcessEnvironment toolEnvironment(const KeyDirectory &keyDirectory, const QString &programDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(passwordVariable);
    environment.remove(certificateVariable);
    environment.insert(keyFileVariable, QDir::toNativeSeparators(keyDirectory.filePath(keyFileName)));
    environment.insert(signedMessageVariable, QDir::toNativeSeparators(keyDirectory.filePath(signedMessageFileName)));
    environment.insert(programToolVariable, programTool(programDir));
    environment.insert(configurationVariable,
                       QDir::toNativeSeparators(QDir(programDir).absoluteFilePath(QStringLiteral("openssl.cfg"))));
#ifdef Q_OS_WIN
    // The tool beside the program finds its legacy provider beside it too, wherever it was
    // built. (It reads this, its arguments and the paths in them in the system's code page,
    // in which the module is loaded: OPENSSL_WIN32_UTF8 would turn this one into UTF-8.)
    if (!programTool(programDir).isEmpty())
        environment.insert(QStringLiteral("OPENSSL_MODULES"), QDir::toNativeSeparators(QDir(programDir).absolutePath()));
#endif
    return environment;
}

// A path the tool could open but that holds no certificate file: reading a pipe or a
// device would wait for ever or never end, and the tool reads a huge file whole into memory.
FailureCause certificatePathProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return FailureCause::None;  // the tool says so in its own words
    if (info.isDir())
        return FailureCause::CertificateIsFolder;
    if (!info.isFile())
        return FailureCause::NotARegularFile;
    if (info.size() > maximumCertificateFileSize)
        return FailureCause::FileTooLarge;
    return FailureCause::None;
}

// Removes characters at or below the blank from both ends, control characters included.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= u' ')
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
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
    if (trimBlanks(toolMessages).isEmpty() && report.isEmpty())
        report << QStringLiteral("O OpenSSL não escreveu nenhuma mensagem (códigos de saída: extração da chave %1, "
                                 "assinatura %2).")
                      .arg(extraction.exitCode)
                      .arg(signature.exitCode);
    return report.join(QLatin1Char('\n'));
}

// What every try at signing needs, whichever folder the key is taken out into.
struct SigningRun
{
    QByteArray message;
    QString certificatePath;  // absolute, in native separators
    QString password;
    QString programDir;
    QString workingDir;
};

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

// Signs with the key taken out into a key directory made in parent. Nothing when that
// folder could not hold the directory, the run's copy of the message or the key: noRoom
// then holds the system's words if room was what it lacked, and the next folder may serve.
std::optional<ToolRun> signWithKeyIn(const QString &parent, const SigningRun &run, QString &noRoom)
{
    std::unique_ptr<KeyDirectory> keyDirectory = KeyDirectory::create(parent, &noRoom);
    if (keyDirectory && !writeWholeFile(keyDirectory->filePath(signedMessageFileName), run.message).isEmpty()) {
        noRoom = keyDirectory->lackOfRoom();
        keyDirectory.reset();
    }
    if (!keyDirectory)
        return std::nullopt;
    const QString keyFile = keyDirectory->filePath(keyFileName);
    const QString openssl = opensslCommand(run.programDir);

    ToolRun outcome;
    QProcessEnvironment extractionEnvironment = toolEnvironment(*keyDirectory, run.programDir);
    extractionEnvironment.insert(certificateVariable, run.certificatePath);
    std::optional<QByteArray> passwordInput;
    if (passwordOnStandardInput)
        passwordInput = run.password.toUtf8() + '\n';
    else
        extractionEnvironment.insert(passwordVariable, run.password);
    const CommandOutput extraction =
        GetDosOutput(keyExtractionCommand(openssl), run.workingDir, extractionEnvironment, passwordInput);
    if (passwordInput)
        passwordInput->fill('\0');
    if (!extraction.started) {
        outcome.cause = FailureCause::ShellNotStarted;
        outcome.diagnostics = extraction.problem;
        return outcome;
    }
    const bool keyExtracted = keyFileIsWhole(keyFile);
    // The tool reports success with an empty key file when the key's folder is full.
    if (!keyExtracted) {
        noRoom = keyDirectory->lackOfRoom();
        if (!noRoom.isEmpty())
            return std::nullopt;
    }

    const CommandOutput signature =
        GetDosOutput(signatureCommand(openssl), run.workingDir, toolEnvironment(*keyDirectory, run.programDir));
    if (!signature.started) {
        outcome.cause = FailureCause::ShellNotStarted;
        outcome.diagnostics = signature.problem;
        return outcome;
    }

    if (keyExtracted && signature.exitCode == 0 && isWellFormedBindingCode(signature.text)) {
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

QString failureDescription(const ToolRun &outcome)
{
    switch (outcome.cause) {
    case FailureCause::MessageFileNotWritten:
        return causeDescription(outcome.cause) + QStringLiteral(" \"%1\": %2")
                                                     .arg(QDir::toNativeSeparators(outcome.messageFile),
                                                          outcome.diagnostics);
    case FailureCause::KeyFolderFull: {
        if (outcome.fullKeyFolders.isEmpty())
            return causeDescription(outcome.cause);
        QStringList folders;
        for (const QString &folder : outcome.fullKeyFolders)
            folders << QLatin1Char('"') + QDir::toNativeSeparators(folder) + QLatin1Char('"');
        if (folders.size() == 1)
            return QStringLiteral("A pasta temporária %1 está cheia: não há espaço para extrair a "
                                  "chave do certificado. Libere espaço nela e tente novamente.")
                .arg(folders.first());
        return QStringLiteral("As pastas temporárias %1 estão cheias: não há espaço para extrair a "
                              "chave do certificado. Libere espaço em uma delas e tente novamente.")
            .arg(folders.join(QStringLiteral(", ")));
    }
    default:
        return causeDescription(outcome.cause);
    }
}

BindingCodeOutcome ended(const ToolRun &run)
{
    if (run.cause == FailureCause::None)
        return BindingCodeOutcome::success({run.code, run.messageFile});
    return BindingCodeOutcome::failure(run.cause, failureDescription(run), run.diagnostics);
}

} // namespace

QString applicationDirectory()
{
    const QString directory = QCoreApplication::applicationDirPath();
    return directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/');
}

namespace {

ToolRun writeMessage(const QString &workingDir, const QByteArray &message)
{
    ToolRun outcome;
    outcome.messageFile = QDir(workingDir).filePath(messageFileName);
    outcome.diagnostics = writeWholeFile(outcome.messageFile, message);
    outcome.cause = outcome.diagnostics.isEmpty() ? FailureCause::None : FailureCause::MessageFileNotWritten;
    return outcome;
}

ToolRun runProcedure(const BindingCodeRequest &request, const QString &programDir, const QString &workingDir);

} // namespace

Core::Result<QString> writeMessageFile(const QString &workingDir, const QByteArray &message)
{
    const ToolRun written = writeMessage(workingDir, message);
    if (written.cause != FailureCause::None)
        return Core::Result<QString>::failure(written.cause, failureDescription(written), written.diagnostics);
    return Core::Result<QString>::success(written.messageFile);
}

BindingCodeOutcome generateBindingCode(const BindingCodeRequest &request, const QString &programDir,
                                       const QString &workingDir)
{
    return ended(runProcedure(request, programDir, workingDir));
}

namespace {

ToolRun runProcedure(const BindingCodeRequest &request, const QString &programDir, const QString &workingDir)
{
    const QDir workDir(workingDir);
    ToolRun outcome;
    outcome.messageFile = workDir.filePath(messageFileName);

    const QString softwareHouseCnpj = trimBlanks(request.softwareHouseCnpj);
    const QString taxpayerCnpj = trimBlanks(request.taxpayerCnpj);
    if (!isCnpjText(softwareHouseCnpj) || !isCnpjText(taxpayerCnpj)) {
        outcome.cause = FailureCause::InvalidCnpj;
        return outcome;
    }
    const QByteArray message = (softwareHouseCnpj + taxpayerCnpj).toLatin1();

    // A pout.pem beside the program is an unencrypted key left by an interrupted earlier run.
    QFile::remove(QDir(programDir).filePath(keyFileName));

    const ToolRun written = writeMessage(workingDir, message);
    if (written.cause != FailureCause::None)
        return written;

    QString certificatePath = trimBlanks(request.certificatePath);
    if (!certificatePath.isEmpty())  // a relative name means the same file to the tool
        certificatePath = QDir::toNativeSeparators(workDir.absoluteFilePath(certificatePath));
    outcome.cause = certificatePathProblem(certificatePath);
    if (outcome.cause != FailureCause::None)
        return outcome;

    removeAbandonedKeyDirectories();
    const SigningRun run{message, certificatePath, request.certificatePassword, programDir, workingDir};
    QStringList noRoomReasons;
    for (const QString &parent : keyDirectoryParents()) {
        QString noRoom;
        if (std::optional<ToolRun> signedHere = signWithKeyIn(parent, run, noRoom)) {
            signedHere->messageFile = outcome.messageFile;
            return *signedHere;
        }
        if (!noRoom.isEmpty()) {
            outcome.fullKeyFolders << parent;
            noRoomReasons << QDir::toNativeSeparators(parent) + QStringLiteral(": ") + noRoom;
        }
    }
    outcome.cause = outcome.fullKeyFolders.isEmpty() ? FailureCause::NoPrivateKeyFolder : FailureCause::KeyFolderFull;
    outcome.diagnostics = noRoomReasons.join(QLatin1Char('\n'));
    return outcome;
}

} // namespace

} // namespace ToolProcedure
