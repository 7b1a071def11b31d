/*
 * Runs the openssl command three times at most for a code: to decode it, to extract the
 * certificate's public key, and to verify the signature. The steps pass their results through
 * files in a temporary directory that goes away with the call. Extracted keys are kept for the
 * life of the process behind a mutex, so later checks against the same certificate skip that step.
 */
#include "openssl_verifier.h"
#include "process_start.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct ToolRun
{
    // Stays -1 when the tool did not start or did not exit normally, so a test against 0 covers
    // those cases too.
    int exitCode = -1;
    QByteArray output;
};

ToolRun openssl(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    // Error messages and the verdict arrive in one output, which serves as the details of a
    // failure.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!startProcess(process, QStringLiteral("openssl"), arguments))
        return {};
    process.write(input);
    // Gives the tool its end of input; without it the Base64 decoder would wait for more and the
    // endless wait below would not return.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The public key the tool took out of a certificate, by the certificate's bytes: a test
// checks many codes against one certificate, and each start of the tool costs a good part
// of a test's time.
QMutex publicKeysMutex;
// Keyed by content and not by path, so a certificate file rewritten under the same name gets its
// own entry.
QHash<QByteArray, QByteArray> publicKeysByCertificate;

QByteArray knownPublicKey(const QByteArray &certificate)
{
    const QMutexLocker locked(&publicKeysMutex);
    return publicKeysByCertificate.value(certificate);
}

void rememberPublicKey(const QByteArray &certificate, const QByteArray &publicKey)
{
    const QMutexLocker locked(&publicKeysMutex);
    publicKeysByCertificate.insert(certificate, publicKey);
}

} // namespace

VerificationOutcome verifyBindingCode(const QString &code, const QByteArray &message, const QString &certPem)
{
    QTemporaryDir work;
    const QDir dir(work.path());
    const QString messageFile = dir.filePath("message.bin");
    const QString signatureFile = dir.filePath("signature.bin");
    const QString publicKeyFile = dir.filePath("public.pem");

    if (!writeFile(messageFile, message))
        return {false, "could not write the message file"};
    // With -A the tool reads the Base64 as one line, however long.
    const ToolRun decoded = openssl({"base64", "-d", "-A", "-out", signatureFile}, code.toLatin1());
    if (decoded.exitCode != 0)
        return {false, "base64 decoding failed: " + QString::fromLocal8Bit(decoded.output)};
    QFile certificateFile(certPem);
    const QByteArray certificate = certificateFile.open(QIODevice::ReadOnly) ? certificateFile.readAll() : QByteArray();
    const QByteArray knownKey = knownPublicKey(certificate);
    if (!knownKey.isEmpty()) {
        if (!writeFile(publicKeyFile, knownKey))
            return {false, "could not write the public key file"};
    } else {
        const ToolRun publicKey = openssl({"x509", "-in", certPem, "-pubkey", "-noout", "-out", publicKeyFile});
        if (publicKey.exitCode != 0)
            return {false, "public key extraction failed: " + QString::fromLocal8Bit(publicKey.output)};
        QFile extracted(publicKeyFile);
        // An unreadable certificate has empty bytes, which must not become a key that other
        // unreadable files would share.
        if (!certificate.isEmpty() && extracted.open(QIODevice::ReadOnly))
            rememberPublicKey(certificate, extracted.readAll());
    }
    const ToolRun verdict = openssl({"dgst", "-sha256", "-verify", publicKeyFile, "-signature", signatureFile,
                                     messageFile});
    const QString text = QString::fromLocal8Bit(verdict.output).trimmed();
    // Both the exit code and the exact text have to agree.
    return {verdict.exitCode == 0 && text == QLatin1String("Verified OK"), text};
}
