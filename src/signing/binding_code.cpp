#include "signing/binding_code.h"

#include "signing/binding_code_check.h"
#include "signing/command_runner.h"
#include "signing/key_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStringEncoder>

namespace Signing {

namespace {

const QString messageFileName = QStringLiteral("out.txt");
const QString keyFileName = QStringLiteral("pout.pem");

// The secrets reach the key-extraction child through these variables of its own
// environment; the command lines only name them, so no character of the password or
// the paths is ever read by the shell as syntax.
const QString passwordVariable = QStringLiteral("GV_CERT_PASSWORD");
const QString certificateVariable = QStringLiteral("GV_CERT_PATH");
const QString keyFileVariable = QStringLiteral("GV_KEY_FILE");
// The tool beside the program, by its full path: the tools run in another folder when the
// program's own is read-only.
const QString programToolVariable = QStringLiteral("GV_OPENSSL");
const QString configurationVariable = QStringLiteral("OPENSSL_CONF");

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

QString withOwnerOnlyFiles(const QString &pipeline)
{
#ifdef Q_OS_WIN
    return pipeline;
#else
    // umask: the key file is readable by its owner alone from the moment it exists.
    return QStringLiteral("umask 077; ") + pipeline;
#endif
}

QString keyExtractionCommand(const QString &openssl)
{
    return withOwnerOnlyFiles(
        openssl + QStringLiteral(" pkcs12 -nocerts -nodes -in ") + variableReference(certificateVariable)
        + QStringLiteral(" -password env:") + passwordVariable + QStringLiteral(" | ") + openssl
        + QStringLiteral(" rsa -out ") + variableReference(keyFileVariable));
}

QString signatureCommand(const QString &openssl)
{
    return withOwnerOnlyFiles(
        openssl + QStringLiteral(" dgst -sha256 -sign ") + variableReference(keyFileVariable) + QLatin1Char(' ')
        + messageFileName + QStringLiteral(" | ") + openssl + QStringLiteral(" enc -base64 -e -A"));
}

QProcessEnvironment toolEnvironment(const QString &keyFile, const QString &programDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(passwordVariable);
    environment.remove(certificateVariable);
    environment.insert(keyFileVariable, QDir::toNativeSeparators(keyFile));
    environment.insert(programToolVariable, programTool(programDir));
    environment.insert(configurationVariable,
                       QDir::toNativeSeparators(QDir(programDir).absoluteFilePath(QStringLiteral("openssl.cfg"))));
    return environment;
}

// Returns the system's reason when the file could not be written whole, else nothing.
QString writeMessageFile(const QString &path, const QString &message)
{
    QStringEncoder toSystem(QStringEncoder::System);
    const QByteArray bytes = toSystem.encode(message);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason.isEmpty() ? QStringLiteral("?") : reason;
    }
    return {};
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

} // namespace

QString failureDescription(const BindingCodeOutcome &outcome)
{
    switch (outcome.cause) {
    case FailureCause::MessageFileNotWritten:
        return causeDescription(outcome.cause) + QStringLiteral(" \"%1\": %2")
                                                     .arg(QDir::toNativeSeparators(outcome.messageFile),
                                                          outcome.diagnostics);
    default:
        return causeDescription(outcome.cause);
    }
}

QString applicationDirectory()
{
    const QString directory = QCoreApplication::applicationDirPath();
    return directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/');
}

BindingCodeOutcome generateBindingCode(const BindingCodeRequest &request, const QString &programDir,
                                       const QString &workingDir)
{
    const QDir workDir(workingDir);
    BindingCodeOutcome outcome;
    outcome.messageFile = workDir.filePath(messageFileName);

    // A pout.pem beside the program is an unencrypted key left by an interrupted earlier run.
    QFile::remove(QDir(programDir).filePath(keyFileName));

    outcome.diagnostics =
        writeMessageFile(outcome.messageFile, trimBlanks(request.softwareHouseCnpj) + trimBlanks(request.taxpayerCnpj));
    if (!outcome.diagnostics.isEmpty()) {
        outcome.cause = FailureCause::MessageFileNotWritten;
        return outcome;
    }

    const std::unique_ptr<QTemporaryDir> keyDirectory = makePrivateKeyDirectory();
    if (!keyDirectory) {
        outcome.cause = FailureCause::NoPrivateKeyFolder;
        return outcome;
    }
    const QString keyFile = keyDirectory->filePath(keyFileName);
    const QString openssl = opensslCommand(programDir);

    QString certificatePath = trimBlanks(request.certificatePath);
    if (!certificatePath.isEmpty())  // a relative name means the same file to the tool
        certificatePath = QDir::toNativeSeparators(workDir.absoluteFilePath(certificatePath));

    QProcessEnvironment extractionEnvironment = toolEnvironment(keyFile, programDir);
    extractionEnvironment.insert(certificateVariable, certificatePath);
    extractionEnvironment.insert(passwordVariable, request.certificatePassword);
    const CommandOutput extraction = GetDosOutput(keyExtractionCommand(openssl), workingDir, extractionEnvironment);
    const bool keyExtracted = QFileInfo(keyFile).size() > 0;

    const CommandOutput signature =
        GetDosOutput(signatureCommand(openssl), workingDir, toolEnvironment(keyFile, programDir));

    if (keyExtracted && signature.exitCode == 0 && isWellFormedBindingCode(signature.text)) {
        outcome.cause = FailureCause::None;
        outcome.code = signature.text;
        outcome.diagnostics.clear();
        return outcome;
    }
    outcome.diagnostics = keyExtracted ? signature.text : extraction.text + signature.text;
    outcome.cause = causeFromToolMessages(outcome.diagnostics);
    return outcome;
}

} // namespace Signing
