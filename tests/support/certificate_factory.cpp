#include "certificate_factory.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

std::optional<QByteArray> runOpenssl(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    // The factory must not depend on a configuration file of the test's own making.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("OPENSSL_CONF"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(-1)) {
        qWarning() << "openssl could not be started:" << process.errorString();
        return std::nullopt;
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << "openssl" << arguments.join(u' ') << "failed:"
                             << QString::fromLocal8Bit(process.readAllStandardError());
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

CertificateKey makeKey(const QString &dir, const QString &name, int bits)
{
    CertificateKey key{QDir(dir).filePath(name + QStringLiteral(".key.pem")),
                       QDir(dir).filePath(name + QStringLiteral(".cert.pem"))};
    const QStringList generation = bits > 0
        ? QStringList{"genpkey", "-algorithm", "RSA", "-pkeyopt", QStringLiteral("rsa_keygen_bits:%1").arg(bits),
                      "-out", key.keyPem}
        : QStringList{"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key.keyPem};
    if (!runOpenssl(generation)
        || !runOpenssl({"req", "-x509", "-new", "-key", key.keyPem, "-subj", "/CN=" + name + "/O=Teste", "-days",
                        "2", "-out", key.certPem}))
        return {};
    return key;
}

bool makePkcs12(const CertificateKey &key, const QString &path, const Pkcs12Options &options,
                const CertificateKey *caChain)
{
    QStringList arguments{"pkcs12", "-export", "-inkey", key.keyPem, "-in", key.certPem, "-out", path,
                          "-passout", "env:GV_TEST_P12_PASSWORD"};
    if (options.legacy)
        arguments << "-legacy";
    if (options.unprotected)
        arguments << "-keypbe" << "NONE" << "-certpbe" << "NONE" << "-nomac";
    if (caChain)
        arguments << "-certfile" << caChain->certPem;
    qputenv("GV_TEST_P12_PASSWORD", options.password.toUtf8());
    const bool made = runOpenssl(arguments).has_value();
    qunsetenv("GV_TEST_P12_PASSWORD");
    return made;
}

bool installShippedOpensslConfig(const QString &dir)
{
    const QString target = QDir(dir).filePath(QStringLiteral("openssl.cfg"));
    QFile::remove(target);
    if (QFile::copy(QStringLiteral(GV_SHIPPED_OPENSSL_CFG), target))
        return true;
    qWarning("the openssl.cfg placed beside the programs is missing: build the gv_signing target");
    return false;
}
