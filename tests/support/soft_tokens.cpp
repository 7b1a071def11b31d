/*
 * Prepares PKCS #11 tokens for tests, either real ones in SoftHSM or one simulated by a fake
 * module. For SoftHSM, the constructor writes a configuration in a temporary folder and names it
 * in the environment, which the helper programs started later inherit; so the object must exist
 * before tokens, keys or certificates are added. The fake is steered through a settings file that
 * is also named in the environment. A call made to hang is followed through marker files, whose
 * presence tells how far it has got.
 */
#include "soft_tokens.h"

#include "certificate_factory.h"
#include "file_bytes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QtDebug>

namespace {

// Runs the token maker to its end and gives what it printed, or nothing when it fails to start,
// crashes, exits with a status other than 0 or takes over 60 s. The security officer's PIN is
// derived from the user's: "1234" gives "so-1234".
std::optional<QByteArray> runMaker(const QStringList &arguments, const QString &userPin)
{
    QProcess maker;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GV_TEST_SO_PIN", "so-" + userPin);
    environment.insert("GV_TEST_USER_PIN", userPin);
    maker.setProcessEnvironment(environment);
    maker.start(GV_SOFT_TOKEN_MAKER, QStringList{SoftTokens::modulePath()} + arguments);
    if (!maker.waitForFinished(60000) || maker.exitStatus() != QProcess::NormalExit || maker.exitCode() != 0) {
        qWarning() << "soft_token_maker" << arguments << maker.readAllStandardError();
        return std::nullopt;
    }
    return maker.readAllStandardOutput();
}

} // namespace

// Each early return leaves m_valid false, and the environment variable is set only once the
// configuration is on disk. Callers check isValid() before they add anything.
SoftTokens::SoftTokens()
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir("tokens"))
        return;
    QFile config(configPath());
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write("directories.tokendir = " + QFile::encodeName(m_dir.filePath("tokens"))
                 + "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n");
    config.close();
    qputenv("SOFTHSM2_CONF", QFile::encodeName(configPath()));
    m_valid = true;
}

QString SoftTokens::configPath() const
{
    return m_dir.filePath("softhsm2.conf");
}

QString SoftTokens::modulePath()
{
    return QStringLiteral(GV_SOFTHSM_MODULE);
}

QString SoftTokens::addToken(const QString &label, const QString &userPin)
{
    const std::optional<QByteArray> serial = runMaker({"init", label}, userPin);
    return serial ? QString::fromLatin1(serial->trimmed()) : QString();
}

bool SoftTokens::addKey(const QString &tokenLabel, const QString &userPin, const QString &keyPem, const QByteArray &id,
                        bool alwaysAuthenticate)
{
    // The id travels as hex, which the maker turns back into bytes: the byte 0x01 goes as "01".
    QStringList arguments{"key", tokenLabel, keyPem, QString::fromLatin1(id.toHex())};
    if (alwaysAuthenticate)
        arguments << "always-authenticate";
    return runMaker(arguments, userPin).has_value();
}

// The DER copy is written beside the PEM file, and pkcs11-tool runs only if that conversion
// worked. The id should be the one given to addKey, since a shared CKA_ID is what ties a
// certificate to its key.
bool SoftTokens::addCertificate(const QString &tokenLabel, const QString &certPem, const QByteArray &id,
                                const QString &label)
{
    const QString der = certPem + ".der";
    return runOpenssl({"x509", "-in", certPem, "-outform", "DER", "-out", der})
        && runTool("pkcs11-tool", {"--module", modulePath(), "--token-label", tokenLabel, "--write-object", der,
                                   "--type", "cert", "--id", QString::fromLatin1(id.toHex()), "--label", label});
}

QString configureFakeToken(const QString &dir, const QStringList &settings)
{
    const QString config = QDir(dir).filePath("fake-token.conf");
    const QString log = QDir(dir).filePath("fake-token.log");
    // The old log goes first, so that a test reads only calls made under the new settings.
    QFile::remove(log);
    if (!writeFileBytes(config, (settings.join('\n') + "\nlog=" + log + "\n").toUtf8()))
        return {};
    qputenv("GV_FAKE_TOKEN_CONFIG", QFile::encodeName(config));
    return log;
}

HangingFakeCall::HangingFakeCall(const QString &dir, const QString &call)
    : m_call(call), m_started(QDir(dir).filePath("hang-started")), m_release(QDir(dir).filePath("hang-released"))
{
}

QStringList HangingFakeCall::settings(bool releasable) const
{
    QStringList settings{"hang=" + m_call, "hang-started=" + m_started};
    if (releasable)
        settings << "hang-until=" + m_release;
    return settings;
}

bool HangingFakeCall::hasStarted() const
{
    return QFileInfo::exists(m_started);
}

// Creating the release file lets the call go on; the disappearance of the started file is then
// taken as the sign that it has. The wait ends after 30 s, and false means the call still hangs or
// the file could not be written.
bool HangingFakeCall::release() const
{
    if (!writeFileBytes(m_release, "\n"))
        return false;
    const QDeadlineTimer deadline(30000);
    while (hasStarted() && !deadline.hasExpired())
        QThread::msleep(10);
    return !hasStarted();
}
