#pragma once

// The test PSC (support/test_psc.py) started for a test, over TLS on 127.0.0.1, and the PSC
// file that names it. A test that includes this defines GV_TEST_PSC, the script's path.

#include "certificate_factory.h"
#include "file_bytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

// What the test PSC expects: its account's one-time code and the application's credentials.
inline const QString testPscOneTimeCode = QStringLiteral("493817");
inline const QString testPscClientSecret = QStringLiteral("segredo-do-cliente-ZX81");
inline const QString testPscSection = QStringLiteral("teste");
// The access token it hands out, so that a test can look for it where it must not be.
inline const QString testPscToken = QStringLiteral("ficha-de-acesso-Qw7Lm2");

// The certificates a test PSC is made of: the authority of its TLS certificate, the TLS
// certificate itself (127.0.0.1), and another key, which signs what --hostile other-key asks.
struct TestPscCertificates
{
    CertificateKey authority;
    CertificateKey tls;
    CertificateKey otherKey;

    bool make(const QString &dir)
    {
        CertificateRequest authorityRequest;
        authorityRequest.commonName = QStringLiteral("Autoridade de Teste PSC");
        authorityRequest.extensions << QStringLiteral("basicConstraints=critical,CA:TRUE")
                                    << QStringLiteral("keyUsage=critical,keyCertSign,cRLSign");
        authority = makeCertificate(dir, QStringLiteral("ac"), authorityRequest);
        CertificateRequest tlsRequest;
        tlsRequest.commonName = QStringLiteral("127.0.0.1");
        tlsRequest.extensions << QStringLiteral("subjectAltName=IP:127.0.0.1")
                              << QStringLiteral("basicConstraints=CA:FALSE");
        tlsRequest.issuer = &authority;
        tls = authority.isValid() ? makeCertificate(dir, QStringLiteral("servidor"), tlsRequest) : CertificateKey();
        otherKey = makeKey(dir, QStringLiteral("outra-chave"), 2048);
        return authority.isValid() && tls.isValid() && otherKey.isValid();
    }
};

// The test PSC, running until it goes.
struct RunningPsc
{
    std::unique_ptr<QProcess> process;
    int port = 0;
    QString record;  // what it was asked, one JSON object a line

    ~RunningPsc()
    {
        if (process) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    QList<QJsonObject> requestsTo(const QString &path) const
    {
        QList<QJsonObject> found;
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return found;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            if (request.value(QStringLiteral("path")).toString() == path)
                found << request;
        }
        return found;
    }
};

// Starts the test PSC for the account of the software house softwareHouseCnpj, whose
// certificate and key are `account`, with the script's further arguments; null when it did
// not start. Its record goes to recordPath.
inline std::unique_ptr<RunningPsc> startTestPsc(const TestPscCertificates &certificates, const CertificateKey &account,
                                                const QString &softwareHouseCnpj, const QString &recordPath,
                                                const QStringList &arguments = {})
{
    auto psc = std::make_unique<RunningPsc>();
    psc->record = recordPath;
    psc->process = std::make_unique<QProcess>();
    // The secrets reach it in its environment, never among its arguments.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TEST_PSC_CODE"), testPscOneTimeCode);
    environment.insert(QStringLiteral("TEST_PSC_CLIENT_SECRET"), testPscClientSecret);
    environment.insert(QStringLiteral("TEST_PSC_TOKEN"), testPscToken);
    psc->process->setProcessEnvironment(environment);
    psc->process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    psc->process->start(QStringLiteral("python3"),
                        QStringList{QStringLiteral(GV_TEST_PSC), "--tls-certificate", certificates.tls.certPem,
                                    "--tls-key", certificates.tls.keyPem, "--key", account.keyPem, "--certificate",
                                    account.certPem, "--other-key", certificates.otherKey.keyPem, "--client-id",
                                    "gerador-teste", "--user", softwareHouseCnpj, "--record", recordPath}
                            + arguments);
    if (!psc->process->waitForStarted(10000))
        return nullptr;
    QElapsedTimer clock;
    clock.start();
    while (!psc->process->canReadLine() && clock.elapsed() < 30000)
        psc->process->waitForReadyRead(1000);
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral("^PORT (\\d+)")).match(QString::fromLatin1(psc->process->readLine()));
    if (!port.hasMatch())
        return nullptr;
    psc->port = port.captured(1).toInt();
    return psc;
}

// A PSC file at path whose section testPscSection names the running PSC; authorityPem, when
// not empty, is its ac. Empty when it could not be written.
inline QString writeTestPscFile(const QString &path, const RunningPsc &psc, int hashesPerCall, const QString &hash,
                                const QString &authorityPem,
                                QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QString text = QStringLiteral("; PSC de teste\n[outro]\nendereco = https://psc.invalid\n\n[%1]\n"
                                  "endereco = https://127.0.0.1:%2/api/\nclient_id = gerador-teste\n"
                                  "client_secret = %3\nhash = %4\nhashes_por_chamada = %5\ntempo_limite = 60\n")
                       .arg(testPscSection)
                       .arg(psc.port)
                       .arg(testPscClientSecret, hash)
                       .arg(hashesPerCall);
    if (!authorityPem.isEmpty())
        text += QStringLiteral("ac = %1\n").arg(authorityPem);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !writeFileBytes(path, text.toUtf8())
        || !QFile::setPermissions(path, permissions))
        return {};
    return path;
}
