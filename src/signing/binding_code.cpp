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

QString variableReference(const QString &name)
{
#ifdef Q_OS_WIN
    return QLatin1Char('"') + QLatin1Char('%') + name + QLatin1Char('%') + QLatin1Char('"');
#else
    return QLatin1String("\"$") + name + QLatin1Char('"');
#endif
}

// The tool in the program's own directory wins over the one on the search path.
QString opensslCommand(const QString &applicationDir)
{
#ifdef Q_OS_WIN
    Q_UNUSED(applicationDir);
    return QStringLiteral("openssl.exe");  // cmd.exe looks in the working directory first
#else
    const QFileInfo local(QDir(applicationDir).filePath(QStringLiteral("openssl")));
    return local.isFile() && local.isExecutable() ? QStringLiteral("./openssl") : QStringLiteral("openssl");
#endif
}

// The configuration file is named bare: the tool finds it in its working directory.
QString withOpensslConfiguration(const QString &pipeline)
{
#ifdef Q_OS_WIN
    return QStringLiteral("set OPENSSL_CONF=openssl.cfg&& ") + pipeline;
#else
    // umask: the key file is readable by its owner alone from the moment it exists.
    return QStringLiteral("umask 077; OPENSSL_CONF=openssl.cfg; export OPENSSL_CONF; ") + pipeline;
#endif
}

QString keyExtractionCommand(const QString &openssl)
{
    return withOpensslConfiguration(
        openssl + QStringLiteral(" pkcs12 -nocerts -nodes -in ") + variableReference(certificateVariable)
        + QStringLiteral(" -password env:") + passwordVariable + QStringLiteral(" | ") + openssl
        + QStringLiteral(" rsa -out ") + variableReference(keyFileVariable));
}

QString signatureCommand(const QString &openssl)
{
    return withOpensslConfiguration(
        openssl + QStringLiteral(" dgst -sha256 -sign ") + variableReference(keyFileVariable) + QLatin1Char(' ')
        + messageFileName + QStringLiteral(" | ") + openssl + QStringLiteral(" enc -base64 -e -A"));
}

QProcessEnvironment toolEnvironment(const QString &keyFile)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(passwordVariable);
    environment.remove(certificateVariable);
    environment.insert(keyFileVariable, QDir::toNativeSeparators(keyFile));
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

BindingCodeOutcome generateBindingCode(const BindingCodeRequest &request, const QString &applicationDir)
{
    const QDir appDir(applicationDir);
    BindingCodeOutcome outcome;
    outcome.messageFile = appDir.filePath(messageFileName);

    // A pout.pem beside the program is an unencrypted key left by an interrupted earlier run.
    QFile::remove(appDir.filePath(keyFileName));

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
    const QString openssl = opensslCommand(applicationDir);

    QString certificatePath = trimBlanks(request.certificatePath);
    if (!certificatePath.isEmpty())  // a relative name means the same file to the tool
        certificatePath = QDir::toNativeSeparators(appDir.absoluteFilePath(certificatePath));

    QProcessEnvironment extractionEnvironment = toolEnvironment(keyFile);
    extractionEnvironment.insert(certificateVariable, certificatePath);
    extractionEnvironment.insert(passwordVariable, request.certificatePassword);
    const CommandOutput extraction = GetDosOutput(keyExtractionCommand(openssl), applicationDir, extractionEnvironment);
    const bool keyExtracted = QFileInfo(keyFile).size() > 0;

    const CommandOutput signature = GetDosOutput(signatureCommand(openssl), applicationDir, toolEnvironment(keyFile));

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
