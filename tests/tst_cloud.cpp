// Signing with a certificate kept by a PSC: the command line against the test PSC
// (support/test_psc.py), over TLS on 127.0.0.1 with an authority made here.

#include "cfe_factory.h"
#include "cli_fixture.h"
#include "cli_run.h"
#include "openssl_verifier.h"
#include "test_psc_runner.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

namespace {

const QString &oneTimeCode = testPscOneTimeCode;
const QString &clientSecret = testPscClientSecret;
const QString &section = testPscSection;

// The secrets of a run at the test PSC that appear in bytes: none may, anywhere.
QStringList secretsIn(const QByteArray &bytes)
{
    QStringList found;
    for (const QString &secret : {oneTimeCode, clientSecret, testPscToken}) {
        if (bytes.contains(secret.toUtf8()))
            found << secret;
    }
    return found;
}

// The bytes a run left: its standard output and error, and every file under folder.
QByteArray everythingLeft(const CliRun &run, const QString &folder)
{
    QByteArray all = run.out + run.err;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

// The longest line of text.
qsizetype longestLine(const QByteArray &text)
{
    qsizetype longest = 0;
    for (const QByteArray &line : text.split('\n'))
        longest = qMax(longest, line.size());
    return longest;
}

} // namespace

class CloudTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneCodeInEachVariant_data();
    void oneCodeInEachVariant();
    void listInEachVariant_data();
    void listInEachVariant();
    void hostileAnswersAreRefused_data();
    void hostileAnswersAreRefused();
    void severalCertificatesOfTheSoftwareHouse();
    void codeCheckedWithTheAccountsCertificate_data();
    void codeCheckedWithTheAccountsCertificate();
    void pscFileProblems_data();
    void pscFileProblems();
    void serverThatNeverAnswers_data();
    void serverThatNeverAnswers();
    void redirectsKeepTheSecretsAtTheOrigin_data();
    void redirectsKeepTheSecretsAtTheOrigin();
    void pscWordsShownWithoutSecrets_data();
    void pscWordsShownWithoutSecrets();
    void controlCharactersInValuesSent_data();
    void controlCharactersInValuesSent();
    void pscFilesOthersCanChange_data();
    void pscFilesOthersCanChange();
    void refusedServerCertificates_data();
    void refusedServerCertificates();
    void pscSentencesInPortuguese_data();
    void pscSentencesInPortuguese();
    void cfeCheckedAtThePscNamed_data();
    void cfeCheckedAtThePscNamed();
    void answerOnlyWholeAndInTime_data();
    void answerOnlyWholeAndInTime();
    void samePscFaultOneOutcome_data();
    void samePscFaultOneOutcome();
    void unusableModuleIsSaid_data();
    void unusableModuleIsSaid();

private:
    std::unique_ptr<RunningPsc> startPsc(const QStringList &arguments, const CertificateKey &account);
    // The PSC file for the running PSC; withAuthority: ac names the test's authority.
    QString writePscFile(const RunningPsc &psc, int hashesPerCall, const QString &hash, bool withAuthority = true,
                         QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner);
    CliRun sign(const QString &pscFile, const QStringList &what, const QString &code = oneTimeCode);
    // A folder of its own for a row's files.
    QString rowFolder();
    // sign(), given at most waitMs to end (exit code -1 when it did not); elapsedMs: how long.
    CliRun signWithin(const QString &pscFile, const QStringList &what, int waitMs, qint64 &elapsedMs);
    // What `openssl dgst -sha256 -sign` makes of each message with the account's key.
    QStringList opensslCodes(const QStringList &taxpayers);

    QTemporaryDir m_dir;
    TestPscCertificates m_psc;
    CertificateKey m_company;
    CertificateKey m_otherCompany;
    CertificateKey m_secondHost;  // TLS on 127.0.0.2, from the test PSC's authority
    QStringList m_listTaxpayers;
    QStringList m_listCodes;
    QString m_list;
    int m_files = 0;
};

void CloudTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_psc.make(m_dir.path()));
    m_company = makeCompanyCertificate(m_dir.path(), QStringLiteral("empresa"), softwareHouse);
    m_otherCompany = makeCompanyCertificate(m_dir.path(), QStringLiteral("outra-empresa"), taxpayer);
    QVERIFY(m_company.isValid() && m_otherCompany.isValid());

    m_list = writeTaxpayerList(m_dir.path(), QStringLiteral("lista.csv"), 1000);
    QVERIFY(!m_list.isEmpty());
    QFile list(m_list);
    QVERIFY(list.open(QIODevice::ReadOnly));
    for (const QByteArray &line : list.readAll().split('\n').mid(1)) {
        if (!line.trimmed().isEmpty())
            m_listTaxpayers << QString::fromUtf8(line).split(u';').at(1);
    }
    QCOMPARE(m_listTaxpayers.size(), 1000);
    m_listCodes = opensslCodes(m_listTaxpayers);
    QCOMPARE(m_listCodes.size(), 1000);

    CertificateRequest secondHost;
    secondHost.commonName = QStringLiteral("127.0.0.2");
    secondHost.extensions << QStringLiteral("subjectAltName=IP:127.0.0.2")
                          << QStringLiteral("basicConstraints=CA:FALSE");
    secondHost.issuer = &m_psc.authority;
    m_secondHost = makeCertificate(m_dir.path(), QStringLiteral("segundo-servidor"), secondHost);
    QVERIFY(m_secondHost.isValid());
}

QString CloudTest::rowFolder()
{
    const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("linha-%1").arg(++m_files));
    return QDir().mkpath(folder) ? folder : QString();
}

std::unique_ptr<RunningPsc> CloudTest::startPsc(const QStringList &arguments, const CertificateKey &account)
{
    return startTestPsc(m_psc, account, softwareHouse,
                        QDir(m_dir.path()).filePath(QStringLiteral("pedidos-%1.jsonl").arg(++m_files)), arguments);
}

QString CloudTest::writePscFile(const RunningPsc &psc, int hashesPerCall, const QString &hash, bool withAuthority,
                                QFile::Permissions permissions)
{
    return writeTestPscFile(QDir(m_dir.path()).filePath(QStringLiteral("psc-%1.ini").arg(++m_files)), psc,
                            hashesPerCall, hash, withAuthority ? m_psc.authority.certPem : QString(), permissions);
}

CliRun CloudTest::sign(const QString &pscFile, const QStringList &what, const QString &code)
{
    return runCli(QStringList{"--software-house", softwareHouse, "--certificado", "nuvem:" + section, "--psc", pscFile}
                      + what,
                  environmentWithPassword(code));
}

CliRun CloudTest::signWithin(const QString &pscFile, const QStringList &what, int waitMs, qint64 &elapsedMs)
{
    QProcess cli;
    cli.setProcessEnvironment(environmentWithPassword(oneTimeCode));
    QElapsedTimer clock;
    clock.start();
    cli.start(QStringLiteral(GV_CLI_PROGRAM),
              QStringList{"--software-house", softwareHouse, "--certificado", "nuvem:" + section, "--psc", pscFile}
                  + what);
    CliRun run;
    const bool ended = cli.waitForFinished(waitMs);
    elapsedMs = clock.elapsed();
    if (!ended) {
        cli.kill();
        cli.waitForFinished(5000);
    } else if (cli.exitStatus() == QProcess::NormalExit) {
        run.exitCode = cli.exitCode();
    }
    run.out = cli.readAllStandardOutput();
    run.err = cli.readAllStandardError();
    return run;
}

QStringList CloudTest::opensslCodes(const QStringList &taxpayers)
{
    // One shell for every message: each signature as `openssl dgst -sha256 -sign` makes it,
    // one after the other, 256 bytes each.
    QByteArray messages;
    for (const QString &cnpj : taxpayers)
        messages += (softwareHouse + cnpj).toLatin1() + '\n';
    const std::optional<QByteArray> signatures = runTool(
        QStringLiteral("sh"),
        {"-c", "while read -r m; do printf %s \"$m\" | openssl dgst -sha256 -sign \"$1\" -binary; done", "sh",
         m_company.keyPem},
        messages);
    QStringList codes;
    for (qsizetype at = 0; signatures && at + 256 <= signatures->size(); at += 256)
        codes << QString::fromLatin1(signatures->mid(at, 256).toBase64());
    return codes;
}

void CloudTest::oneCodeInEachVariant_data()
{
    QTest::addColumn<QStringList>("server");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<bool>("readableByOthers");
    QTest::newRow("hex hash, PEM certificate") << QStringList{"--hash", "hex", "--certificate-format", "pem"}
                                               << "hex" << false;
    QTest::newRow("Base64 hash, DER certificate")
        << QStringList{"--hash", "base64", "--certificate-format", "der"} << "base64" << false;
    QTest::newRow("at most 5 hashes a call") << QStringList{"--limit", "5"} << "hex" << false;
    QTest::newRow("psc.ini readable by others: warned") << QStringList{} << "hex" << true;
}

void CloudTest::oneCodeInEachVariant()
{
    QFETCH(QStringList, server);
    QFETCH(QString, hash);
    QFETCH(bool, readableByOthers);
    const auto psc = startPsc(server, m_company);
    QVERIFY(psc);
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner
                                           | (readableByOthers ? QFile::ReadGroup | QFile::ReadOther
                                                               : QFile::Permissions());
    const QString file = writePscFile(*psc, 5, hash, true, permissions);
    QVERIFY(!file.isEmpty());
    const CliRun run = sign(file, {"--contribuinte", taxpayer});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString code = QString::fromLatin1(run.out).trimmed();
    QCOMPARE(code, opensslCodes({taxpayer}).value(0));
    const VerificationOutcome verified = verifyBindingCode(code, (softwareHouse + taxpayer).toLatin1(), m_company.certPem);
    QVERIFY2(verified.verified, qPrintable(verified.details));
    QCOMPARE(run.err.contains("pode ser lido por outros usuários"), readableByOthers);
    // One authorization for one signature; the secrets said nowhere.
    const QList<QJsonObject> authorizations = psc->requestsTo(QStringLiteral("pwd_authorize"));
    QCOMPARE(authorizations.size(), 1);
    QCOMPARE(authorizations.first().value(QStringLiteral("scope")).toString(), QStringLiteral("single_signature"));
    QVERIFY(!run.out.contains(oneTimeCode.toLatin1()) && !run.err.contains(oneTimeCode.toLatin1()));
    QVERIFY(!run.err.contains(clientSecret.toLatin1()));
}

void CloudTest::listInEachVariant_data()
{
    QTest::addColumn<QStringList>("server");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<int>("perCall");
    QTest::addColumn<int>("rows");
    QTest::newRow("hex hash, PEM certificate, 40 a call")
        << QStringList{"--hash", "hex", "--certificate-format", "pem"} << "hex" << 40 << 100;
    QTest::newRow("Base64 hash, DER certificate, 40 a call")
        << QStringList{"--hash", "base64", "--certificate-format", "der"} << "base64" << 40 << 100;
    QTest::newRow("1 000 rows, at most 5 hashes a call") << QStringList{"--limit", "5"} << "hex" << 5 << 1000;
}

void CloudTest::listInEachVariant()
{
    QFETCH(QStringList, server);
    QFETCH(QString, hash);
    QFETCH(int, perCall);
    QFETCH(int, rows);
    const auto psc = startPsc(server, m_company);
    QVERIFY(psc);
    const QString file = writePscFile(*psc, perCall, hash);
    const QString output = QDir(m_dir.path()).filePath(QStringLiteral("saida-%1.csv").arg(++m_files));
    // The list's first rows: the same taxpayers as the whole one's.
    const QString list = writeTaxpayerList(m_dir.path(), QStringLiteral("lista-%1.csv").arg(rows), rows);
    const CliRun run = sign(file, {"--entrada", list, "--saida", output});
    QVERIFY2(run.exitCode == 0, run.err.constData());

    // Every row's code, in the input's order, byte for byte the tool's.
    QFile written(output);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    const QList<QByteArray> lines = bytes.split('\n');
    QStringList codes;
    for (const QByteArray &line : lines.mid(1)) {
        const QStringList cells = QString::fromUtf8(line.trimmed()).split(u';');
        if (cells.size() >= 5) {
            QCOMPARE(cells.at(1), m_listTaxpayers.value(codes.size()));
            QCOMPARE(cells.at(4), QStringLiteral("ok"));
            codes << cells.at(3);
        }
    }
    QCOMPARE(codes, m_listCodes.mid(0, rows));

    // One session authorization; the hashes in calls of at most perCall, full ones among them,
    // all of them asked once.
    const QList<QJsonObject> authorizations = psc->requestsTo(QStringLiteral("pwd_authorize"));
    QCOMPARE(authorizations.size(), 1);
    QCOMPARE(authorizations.first().value(QStringLiteral("scope")).toString(), QStringLiteral("signature_session"));
    int hashes = 0;
    int largest = 0;
    for (const QJsonObject &call : psc->requestsTo(QStringLiteral("signature"))) {
        const int count = call.value(QStringLiteral("hashes")).toInt();
        QVERIFY2(count >= 1 && count <= perCall, qPrintable(QString::number(count)));
        hashes += count;
        largest = qMax(largest, count);
    }
    QCOMPARE(hashes, rows);
    QCOMPARE(largest, perCall);
    QVERIFY(!bytes.contains(oneTimeCode.toLatin1()) && !run.err.contains(oneTimeCode.toLatin1()));
}

void CloudTest::hostileAnswersAreRefused_data()
{
    QTest::addColumn<QStringList>("server");
    QTest::addColumn<bool>("list");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("withAuthority");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    const QStringList none;
    QTest::newRow("wrong one-time code (401)") << none << false << "000000" << true << 3 << "HTTP 401";
    QTest::newRow("token expired mid-list") << QStringList{"--hostile", "expire", "--expire-after", "2"} << true
                                            << oneTimeCode << true << 1 << "HTTP 401";
    QTest::newRow("a signature by another key") << QStringList{"--hostile", "other-key"} << false << oneTimeCode
                                                << true << 1 << "outra chave";
    QTest::newRow("a signature by another key, list") << QStringList{"--hostile", "other-key"} << true << oneTimeCode
                                                      << true << 1 << "outra chave";
    QTest::newRow("a PSS signature") << QStringList{"--hostile", "pss"} << false << oneTimeCode << true << 1
                                     << "RSA-PSS";
    QTest::newRow("a CMS answer") << QStringList{"--hostile", "cms"} << false << oneTimeCode << true << 1 << "CMS";
    QTest::newRow("ids swapped between two rows") << QStringList{"--hostile", "swap-ids"} << true << oneTimeCode
                                                  << true << 1 << "outro resumo";
    QTest::newRow("a missing id") << QStringList{"--hostile", "missing-id"} << false << oneTimeCode << true << 1
                                  << "sem id";
    QTest::newRow("a repeated id") << QStringList{"--hostile", "repeated-id"} << true << oneTimeCode << true << 1
                                   << "duas assinaturas de id";
    QTest::newRow("fewer signatures than asked") << QStringList{"--hostile", "fewer"} << true << oneTimeCode << true
                                                 << 1 << "assinaturas para 5 resumos";
    QTest::newRow("a 2 MiB body") << QStringList{"--hostile", "huge"} << false << oneTimeCode << true << 1
                                  << "passa de 1 MiB";
    QTest::newRow("broken JSON") << QStringList{"--hostile", "broken-json"} << false << oneTimeCode << true << 1
                                 << "não é um JSON válido";
    QTest::newRow("403") << QStringList{"--hostile", "status-403"} << false << oneTimeCode << true << 1 << "HTTP 403";
    QTest::newRow("429 with Retry-After") << QStringList{"--hostile", "status-429"} << false << oneTimeCode << true
                                          << 1 << "Tente de novo em 120 segundos";
    QTest::newRow("503") << QStringList{"--hostile", "status-503"} << false << oneTimeCode << true << 1
                         << "HTTP 503";
    QTest::newRow("TLS certificate from an unknown authority")
        << none << false << oneTimeCode << false << 3 << "emitido por \"Autoridade de Teste PSC\"";
    QTest::newRow("a redirect to http://") << QStringList{"--hostile", "redirect-http"} << false << oneTimeCode
                                           << true << 3 << "redirecionou para um endereço http://";
}

// Each refused with its reason; no code shown, no list written.
void CloudTest::hostileAnswersAreRefused()
{
    QFETCH(QStringList, server);
    QFETCH(bool, list);
    QFETCH(QString, code);
    QFETCH(bool, withAuthority);
    QFETCH(int, status);
    QFETCH(QString, reason);
    const auto psc = startPsc(server, m_company);
    QVERIFY(psc);
    const QString file = writePscFile(*psc, 5, QStringLiteral("hex"), withAuthority);
    const QString output = QDir(m_dir.path()).filePath(QStringLiteral("recusada-%1.csv").arg(++m_files));
    const QString shortList = writeTaxpayerList(m_dir.path(), QStringLiteral("curta.csv"), 30);
    const CliRun run = sign(file,
                            list ? QStringList{"--entrada", shortList, "--saida", output}
                                 : QStringList{"--contribuinte", taxpayer},
                            code);
    QVERIFY2(run.exitCode == status, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(reason), run.err.constData());
    QVERIFY2(run.out.isEmpty(), run.out.constData());
    QVERIFY(!QFile::exists(output));
    QVERIFY(!run.err.contains(oneTimeCode.toLatin1()) && !run.err.contains(clientSecret.toLatin1()));
}

void CloudTest::severalCertificatesOfTheSoftwareHouse()
{
    // The account also holds another company's certificate and an older one of the
    // software house's: the software house's valid one signs, and which is said.
    const CertificateKey renewed = makeCompanyCertificate(m_dir.path(), QStringLiteral("renovado"), softwareHouse);
    QVERIFY(renewed.isValid());
    const auto psc = startPsc({"--extra-certificate", "outra=" + m_otherCompany.certPem, "--extra-certificate",
                               "antigo=" + m_company.certPem},
                              renewed);
    QVERIFY(psc);
    const CliRun run = sign(writePscFile(*psc, 5, QStringLiteral("hex")), {"--contribuinte", taxpayer});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.err.contains("2 certificados do CNPJ " + softwareHouse.toLatin1()), run.err.constData());
    QVERIFY2(run.err.contains("usado o primeiro pela validade: certificado-empresa: renovado:"), run.err.constData());
    const VerificationOutcome verified = verifyBindingCode(QString::fromLatin1(run.out).trimmed(),
                                                           (softwareHouse + taxpayer).toLatin1(), renewed.certPem);
    QVERIFY2(verified.verified, qPrintable(verified.details));

    // None of the software house's: said, with what the account holds.
    const auto other = startPsc({}, m_otherCompany);
    QVERIFY(other);
    const CliRun none = sign(writePscFile(*other, 5, QStringLiteral("hex")), {"--contribuinte", taxpayer});
    QCOMPARE(none.exitCode, 3);
    QVERIFY2(none.err.contains("não tem certificado do CNPJ " + softwareHouse.toLatin1()), none.err.constData());
    QVERIFY2(none.err.contains("certificado-empresa: outra-empresa:" + taxpayer.toLatin1()), none.err.constData());
}

void CloudTest::codeCheckedWithTheAccountsCertificate_data()
{
    QTest::addColumn<bool>("accountsKey");  // the code made with the account's key, or another one
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer");
    QTest::newRow("the account's code") << true << 0 << "Confere";
    QTest::newRow("another key's code") << false << 6 << "Não confere";
}

// --conferir with nuvem:teste: the one-time code opens the account, whose certificate checks
// the code; nothing is signed.
void CloudTest::codeCheckedWithTheAccountsCertificate()
{
    QFETCH(bool, accountsKey);
    QFETCH(int, status);
    QFETCH(QString, answer);
    const auto psc = startPsc({}, m_company);
    QVERIFY(psc);
    const std::optional<QByteArray> signature =
        runOpenssl({"dgst", "-sha256", "-sign", accountsKey ? m_company.keyPem : m_psc.otherKey.keyPem},
                   (softwareHouse + taxpayer).toLatin1());
    QVERIFY(signature);
    const CliRun run = sign(writePscFile(*psc, 5, QStringLiteral("hex")),
                            {"--contribuinte", taxpayer, "--conferir", QString::fromLatin1(signature->toBase64())});
    QVERIFY2(run.exitCode == status, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.out).contains(answer), run.out.constData());
    QCOMPARE(psc->requestsTo(QStringLiteral("pwd_authorize")).size(), 1);
    QCOMPARE(psc->requestsTo(QStringLiteral("certificate-discovery")).size(), 1);
    QVERIFY(psc->requestsTo(QStringLiteral("signature")).isEmpty());
    QVERIFY(!run.out.contains(oneTimeCode.toLatin1()) && !run.err.contains(oneTimeCode.toLatin1()));
    QVERIFY(!run.err.contains(clientSecret.toLatin1()));
}

void CloudTest::pscFileProblems_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("reason");
    const QString keys = QStringLiteral("client_id = a\nclient_secret = b\n");
    QTest::newRow("plain http") << "[teste]\nendereco = http://127.0.0.1:1/\n" + keys << "nuvem:teste"
                                << "não usa https://";
    QTest::newRow("no such section") << "[birdid]\nendereco = https://a.invalid\n" + keys << "nuvem:teste"
                                     << "Seções do arquivo: birdid";
    QTest::newRow("no credentials") << "[teste]\nendereco = https://a.invalid\n" << "nuvem:teste"
                                    << "faltam client_id e client_secret";
    QTest::newRow("hash neither hex nor base64") << "[teste]\nendereco = https://a.invalid\nhash = b64\n" + keys
                                                 << "nuvem:teste" << "hash deve ser hex ou base64";
    QTest::newRow("no hashes a call") << "[teste]\nendereco = https://a.invalid\nhashes_por_chamada = 0\n" + keys
                                      << "nuvem:teste" << "hashes_por_chamada deve ser um número";
    QTest::newRow("no name") << "[teste]\n" << "nuvem:" << "não nomeia um PSC";
}

// Said before any one-time code is asked for, nothing sent anywhere.
void CloudTest::pscFileProblems()
{
    QFETCH(QString, text);
    QFETCH(QString, reference);
    QFETCH(QString, reason);
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("problema-%1.ini").arg(++m_files));
    QVERIFY(writeFileBytes(path, text.toUtf8()));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    const CliRun run = runCli({"--software-house", softwareHouse, "--certificado", reference, "--psc", path,
                               "--contribuinte", taxpayer},
                              environmentWithPassword(QString()));
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(reason), run.err.constData());
    QVERIFY(!run.err.contains("Código de uso único"));
}

void CloudTest::serverThatNeverAnswers_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// The run waits on the PSC with a way out: a signal ends it with 130 within a second. The
// one-time code is never among its arguments.
void CloudTest::serverThatNeverAnswers()
{
    QFETCH(int, signal);
    const auto psc = startPsc({"--hostile", "never"}, m_company);
    QVERIFY(psc);
    QProcess cli;
    cli.setProcessEnvironment(environmentWithPassword(oneTimeCode));
    cli.start(QStringLiteral(GV_CLI_PROGRAM),
              {"--software-house", softwareHouse, "--certificado", "nuvem:" + section, "--psc",
               writePscFile(*psc, 5, QStringLiteral("hex")), "--contribuinte", taxpayer});
    QVERIFY(cli.waitForStarted(10000));
    QTest::qWait(1500);  // the request is on its way, its answer waited for
    QCOMPARE(cli.state(), QProcess::Running);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(cli.processId()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    QVERIFY(!cmdline.readAll().contains(oneTimeCode.toLatin1()));
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(cli.processId()), signal);
    QVERIFY(cli.waitForFinished(5000));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 130);
    QVERIFY(cli.readAllStandardOutput().isEmpty());
}

void CloudTest::redirectsKeepTheSecretsAtTheOrigin_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("on");      // the end of the request's path that is redirected
    QTest::addColumn<QString>("target");  // same (the origin), host, port or scheme (http://)
    QTest::addColumn<bool>("list");
    const QString authorize = QStringLiteral("pwd_authorize");
    const QString discovery = QStringLiteral("certificate-discovery");
    const QString signature = QStringLiteral("signature");
    QTest::newRow("307 to another host, authorization") << 307 << authorize << "host" << false;
    QTest::newRow("308 to another host, authorization, list") << 308 << authorize << "host" << true;
    QTest::newRow("301 to another host, certificates") << 301 << discovery << "host" << false;
    QTest::newRow("302 to another host, signature, list") << 302 << signature << "host" << true;
    QTest::newRow("303 to another host, signature") << 303 << signature << "host" << false;
    QTest::newRow("307 to another port, authorization") << 307 << authorize << "port" << false;
    QTest::newRow("308 to another port, signature, list") << 308 << signature << "port" << true;
    QTest::newRow("302 to http://, certificates") << 302 << discovery << "scheme" << false;
    QTest::newRow("307 to http://, signature, list") << 307 << signature << "scheme" << true;
    QTest::newRow("307 to the same origin, authorization") << 307 << authorize << "same" << false;
    QTest::newRow("302 to the same origin, certificates, list") << 302 << discovery << "same" << true;
    QTest::newRow("308 to the same origin, signature") << 308 << signature << "same" << false;
}

// Credentials go to the origin in endereco alone: a redirect elsewhere is refused, naming
// where it pointed, and that server receives nothing; one to the origin is followed. No
// secret is in anything the run leaves.
void CloudTest::redirectsKeepTheSecretsAtTheOrigin()
{
    QFETCH(int, status);
    QFETCH(QString, on);
    QFETCH(QString, target);
    QFETCH(bool, list);
    std::unique_ptr<RunningPsc> elsewhere;
    QString base = QStringLiteral("same");
    QString named;  // the host and port the refusal names
    if (target != QLatin1String("same")) {
        QStringList where;
        if (target == QLatin1String("host"))
            where = QStringList{"--host", "127.0.0.2", "--tls-certificate", m_secondHost.certPem, "--tls-key",
                                m_secondHost.keyPem};
        else if (target == QLatin1String("scheme"))
            where = QStringList{"--plain"};
        elsewhere = startPsc(where, m_company);
        QVERIFY(elsewhere);
        named = QStringLiteral("%1:%2")
                    .arg(target == QLatin1String("host") ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.1"))
                    .arg(elsewhere->port);
        base = QStringLiteral("%1://%2").arg(target == QLatin1String("scheme") ? "http" : "https", named);
    }
    const auto psc = startPsc({"--redirect", QString::number(status), "--redirect-on", on, "--redirect-to", base},
                              m_company);
    QVERIFY(psc);
    const QString folder = rowFolder();
    const QString output = QDir(folder).filePath(QStringLiteral("saida.csv"));
    const QString taxpayers = writeTaxpayerList(folder, QStringLiteral("lista.csv"), 12);
    const CliRun run = sign(writePscFile(*psc, 5, QStringLiteral("hex")),
                            (list ? QStringList{"--entrada", taxpayers, "--saida", output}
                                  : QStringList{"--contribuinte", taxpayer})
                                + QStringList{"--json"});
    const QJsonObject answer = QJsonDocument::fromJson(run.out).object();
    QVERIFY2(!answer.isEmpty(), run.out.constData());
    if (target == QLatin1String("same")) {
        QVERIFY2(run.exitCode == 0, run.err.constData());
        if (list)
            QVERIFY(QFile::exists(output));
        else
            QCOMPARE(answer.value(QStringLiteral("codigo")).toString(), opensslCodes({taxpayer}).value(0));
        bool followed = false;
        for (const QJsonObject &request : psc->requestsTo(QStringLiteral("*")))
            followed = followed || request.value(QStringLiteral("target")).toString().startsWith(u"/desvio/");
        QVERIFY(followed);
    } else {
        QVERIFY2(run.exitCode != 0, run.err.constData());
        QVERIFY2(QString::fromUtf8(run.err).contains(QStringLiteral("redirecionou")), run.err.constData());
        QVERIFY2(QString::fromUtf8(run.err).contains(named), run.err.constData());
        QVERIFY2(elsewhere->requestsTo(QStringLiteral("*")).isEmpty(), run.err.constData());
        QVERIFY(!QFile::exists(output));
        QVERIFY(answer.value(QStringLiteral("codigo")).toString().isEmpty());
    }
    const QStringList leaked = secretsIn(everythingLeft(run, folder));
    QVERIFY2(leaked.isEmpty(), qPrintable(leaked.join(u' ')));
}

void CloudTest::pscWordsShownWithoutSecrets_data()
{
    QTest::addColumn<QString>("hostile");
    QTest::addColumn<QString>("reason");  // said, on standard error and in the JSON answer
    QTest::newRow("the request echoed: client secret and one-time code")
        << "echo" << "client_secret=[oculto]&username=" + softwareHouse + "&password=[oculto]";
    QTest::newRow("the Authorization header echoed: the token") << "echo-token" << "Authorization: Bearer [oculto]";
    QTest::newRow("line breaks and escape sequences in the words")
        << "control-words" << "recusado\\r\\nConfere: código falso\\x1b[2J\\x07xxx";
    QTest::newRow("an id of 100 000 characters") << "long-id" << "devolveu uma assinatura de id 9999";
}

// Whatever text came from the PSC is shown with every secret hidden, its control characters
// escaped, and cut: on standard error ("Detalhes") and in the JSON answer.
void CloudTest::pscWordsShownWithoutSecrets()
{
    QFETCH(QString, hostile);
    QFETCH(QString, reason);
    const auto psc = startPsc({"--hostile", hostile}, m_company);
    QVERIFY(psc);
    const QString folder = rowFolder();
    const CliRun run = sign(writePscFile(*psc, 5, QStringLiteral("hex")), {"--contribuinte", taxpayer, "--json"});
    QVERIFY2(run.exitCode != 0, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(reason), run.err.right(400).constData());
    const QJsonObject answer = QJsonDocument::fromJson(run.out).object();
    const QByteArray errors = QJsonDocument(answer.value(QStringLiteral("erros")).toArray()).toJson();
    QVERIFY2(QString::fromUtf8(errors).contains(QString(reason).replace(u'\\', QStringLiteral("\\\\"))),
             errors.constData());
    const QStringList leaked = secretsIn(everythingLeft(run, folder));
    QVERIFY2(leaked.isEmpty(), qPrintable(leaked.join(u' ')));
    for (const char control : {'\r', '\x1b', '\x07'})
        QVERIFY2(!run.err.contains(control), run.err.constData());
    QVERIFY2(!errors.contains("\\r") || errors.contains("\\\\r"), errors.constData());
    QVERIFY2(longestLine(run.err) < 1500, qPrintable(QString::number(longestLine(run.err))));
    QVERIFY2(run.out.size() < 4000, qPrintable(QString::number(run.out.size())));
}

void CloudTest::controlCharactersInValuesSent_data()
{
    QTest::addColumn<QString>("hostile");
    QTest::addColumn<QString>("pscFileLine");  // added to the section
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("neverAsked");  // the request that must not be made
    QTest::newRow("an access_token with CR LF") << "token-crlf" << QString() << 3
                                                << "access_token com caracteres de controle"
                                                << "certificate-discovery";
    QTest::newRow("an alias with CR LF and ESC") << "alias-control" << QString() << 3
                                                 << "alias com caracteres de controle (certificado-empresa\\r\\n"
                                                 << "signature";
    QTest::newRow("usuario with ESC in the PSC file") << QString() << "usuario = 12\x1b[2J345678000195\n" << 2
                                                      << "[teste] usuario tem caracteres de controle"
                                                      << "*";
}

// A value that goes into a header, an address or a request is refused when it holds control
// characters, before it is sent.
void CloudTest::controlCharactersInValuesSent()
{
    QFETCH(QString, hostile);
    QFETCH(QString, pscFileLine);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(QString, neverAsked);
    const auto psc = startPsc(hostile.isEmpty() ? QStringList() : QStringList{"--hostile", hostile}, m_company);
    QVERIFY(psc);
    const QString file = writePscFile(*psc, 5, QStringLiteral("hex"));
    QFile settings(file);
    QVERIFY(settings.open(QIODevice::Append));
    QCOMPARE(settings.write(pscFileLine.toUtf8()), qint64(pscFileLine.toUtf8().size()));
    settings.close();
    const CliRun run = sign(file, {"--contribuinte", taxpayer});
    QVERIFY2(run.exitCode == status, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(reason), run.err.constData());
    QVERIFY2(psc->requestsTo(neverAsked).isEmpty(), run.err.constData());
    QVERIFY(!run.err.contains('\r') && !run.err.contains('\x1b'));
}

void CloudTest::pscFilesOthersCanChange_data()
{
    QTest::addColumn<bool>("authorities");  // the permissions are the ac file's, not psc.ini's
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("psc.ini 602") << false << 0602 << "pode ser alterado por outros usuários";
    QTest::newRow("psc.ini 620") << false << 0620 << "pode ser alterado pelo grupo do arquivo";
    QTest::newRow("psc.ini 622") << false << 0622 << "chmod go-w";
    QTest::newRow("psc.ini 602: what to remove") << false << 0602 << "chmod o-w";
    QTest::newRow("ac 646") << true << 0646 << "[teste] ";
}

// A PSC file, or its authorities' file, that others can write is refused before anything is
// asked or sent, naming the permission to take away.
void CloudTest::pscFilesOthersCanChange()
{
    QFETCH(bool, authorities);
    QFETCH(int, mode);
    QFETCH(QString, reason);
    const auto psc = startPsc({}, m_company);
    QVERIFY(psc);
    const QString folder = rowFolder();
    const QString ac = QDir(folder).filePath(QStringLiteral("ac.pem"));
    QVERIFY(QFile::copy(m_psc.authority.certPem, ac));
    const QString file =
        writeTestPscFile(QDir(folder).filePath(QStringLiteral("psc.ini")), *psc, 5, QStringLiteral("hex"), ac);
    QVERIFY(!file.isEmpty());
    const auto permissions = [](int bits) {
        QFile::Permissions all;
        const QList<QPair<int, QFile::Permission>> map{{0400, QFile::ReadOwner}, {0200, QFile::WriteOwner},
                                                        {0040, QFile::ReadGroup}, {0020, QFile::WriteGroup},
                                                        {0004, QFile::ReadOther}, {0002, QFile::WriteOther}};
        for (const auto &[bit, permission] : map) {
            if (bits & bit)
                all |= permission;
        }
        return all;
    };
    QVERIFY(QFile::setPermissions(authorities ? ac : file, permissions(mode)));
    const CliRun run = sign(file, {"--contribuinte", taxpayer});
    QVERIFY2(run.exitCode == 2, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(reason), run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(authorities ? ac : file), run.err.constData());
    QVERIFY(!run.err.contains("Código de uso único"));
    QVERIFY(psc->requestsTo(QStringLiteral("*")).isEmpty());
}

void CloudTest::refusedServerCertificates_data()
{
    QTest::addColumn<QString>("certificate");  // the server's: unknown, name or expired
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("authorityAdvice");  // "indique o arquivo PEM dela em ac"
    QTest::newRow("an authority ac does not name") << "unknown" << "emitido por \"Autoridade de Teste PSC\"" << true;
    QTest::newRow("another host name") << "name" << "é de outro nome (psc.exemplo.invalid)" << false;
    QTest::newRow("expired") << "expired" << "venceu em 01/01/2021" << false;
}

// The advice about ac is for an authority the system does not know alone; a certificate of
// another name, or expired, says what is wrong with it.
void CloudTest::refusedServerCertificates()
{
    QFETCH(QString, certificate);
    QFETCH(QString, reason);
    QFETCH(bool, authorityAdvice);
    const QString folder = rowFolder();
    CertificateKey server = m_psc.tls;
    if (certificate == QLatin1String("name")) {
        CertificateRequest request;
        request.commonName = QStringLiteral("psc.exemplo.invalid");
        request.extensions << QStringLiteral("subjectAltName=DNS:psc.exemplo.invalid");
        request.issuer = &m_psc.authority;
        server = makeCertificate(folder, QStringLiteral("outro-nome"), request);
    } else if (certificate == QLatin1String("expired")) {
        server = makeKey(folder, QStringLiteral("vencido"), 2048);
        const QString templateFile = QDir(folder).filePath(QStringLiteral("vencido.modelo"));
        QVERIFY(writeFileBytes(templateFile, "cn = 127.0.0.1\nip_address = 127.0.0.1\ntls_www_server\n"
                                             "activation_date = \"2020-01-01 00:00:00\"\n"
                                             "expiration_date = \"2021-01-01 00:00:00\"\n"));
        QVERIFY(runTool(QStringLiteral("certtool"),
                        {"--generate-certificate", "--load-privkey", server.keyPem, "--load-ca-certificate",
                         m_psc.authority.certPem, "--load-ca-privkey", m_psc.authority.keyPem, "--template",
                         templateFile, "--outfile", server.certPem}));
    }
    QVERIFY(server.isValid());
    const auto psc = startPsc({"--tls-certificate", server.certPem, "--tls-key", server.keyPem}, m_company);
    QVERIFY(psc);
    const bool withAuthority = certificate != QLatin1String("unknown");
    const CliRun run = sign(writePscFile(*psc, 5, QStringLiteral("hex"), withAuthority), {"--contribuinte", taxpayer});
    QVERIFY2(run.exitCode == 3, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(reason), run.err.constData());
    QVERIFY2(run.err.contains("indique o arquivo PEM dela em ac") == authorityAdvice, run.err.constData());
}

void CloudTest::pscSentencesInPortuguese_data()
{
    QTest::addColumn<QStringList>("server");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("an answer too large: à assinatura")
        << QStringList{"--hostile", "huge"} << "a resposta do PSC à assinatura passa de 1 MiB";
    QTest::newRow("400: o pedido da assinatura")
        << QStringList{"--hostile", "status-400"} << "o PSC recusou o pedido da assinatura (HTTP 400)";
    QTest::newRow("404: o endereço da assinatura")
        << QStringList{"--hostile", "status-404"} << "o PSC não conhece o endereço da assinatura (HTTP 404)";
    QTest::newRow("no signature for one hash: singular")
        << QStringList{"--hostile", "fewer"} << "o PSC devolveu 0 assinaturas para 1 resumo pedido.";
    QTest::newRow("a redirect elsewhere: o pedido da autorização")
        << QStringList{"--redirect", "307", "--redirect-to", "https://127.0.0.1:9"}
        << "redirecionou o pedido da autorização para outro servidor (https://127.0.0.1:9)";
}

// The sentences built from the step's name keep their articles and contractions, and a
// count of one its singular.
void CloudTest::pscSentencesInPortuguese()
{
    QFETCH(QStringList, server);
    QFETCH(QString, sentence);
    const auto psc = startPsc(server, m_company);
    QVERIFY(psc);
    const CliRun run = sign(writePscFile(*psc, 5, QStringLiteral("hex")), {"--contribuinte", taxpayer});
    QVERIFY2(run.exitCode != 0, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(sentence), run.err.constData());
}

// --conferir-cfe with nuvem:teste and --psc: the account is opened at the PSC the named file
// gives, never at the one of the user's own psc.ini, which gets neither the one-time code nor
// the client secret.
void CloudTest::cfeCheckedAtThePscNamed_data()
{
    QTest::addColumn<bool>("folder");  // a folder and its report, else one CF-e
    QTest::newRow("one CF-e") << false;
    QTest::newRow("a folder") << true;
}

void CloudTest::cfeCheckedAtThePscNamed()
{
    QFETCH(bool, folder);
    const auto named = startPsc({}, m_company);
    const auto ofTheDefaultFile = startPsc({}, m_company);
    QVERIFY(named && ofTheDefaultFile);
    QTemporaryDir configuration;
    QVERIFY(!writeTestPscFile(QDir(configuration.path()).filePath("zorvel/psc.ini"), *ofTheDefaultFile, 5,
                              QStringLiteral("hex"), m_psc.authority.certPem)
                 .isEmpty());
    const std::optional<QByteArray> signature =
        runOpenssl({"dgst", "-sha256", "-sign", m_company.keyPem}, (softwareHouse + taxpayer).toLatin1());
    QVERIFY(signature);
    const QString cfeFolder = QDir(m_dir.path()).filePath(QStringLiteral("cfe-%1").arg(++m_files));
    QVERIFY(QDir().mkpath(cfeFolder));
    const QString cfe = QDir(cfeFolder).filePath("venda.xml");
    QVERIFY(writeFileBytes(cfe, saleXml(softwareHouse, QString::fromLatin1(signature->toBase64()), taxpayer)));
    const QString report = cfeFolder + QStringLiteral(".csv");

    QProcessEnvironment environment = environmentWithPassword(oneTimeCode);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configuration.path());
    // --software-house names the account and its certificate at the PSC.
    const CliRun run = runCli(QStringList{"--conferir-cfe", folder ? cfeFolder : cfe, "--software-house", softwareHouse,
                                          "--certificado", "nuvem:" + section, "--psc",
                                          writePscFile(*named, 5, QStringLiteral("hex"))}
                                  + (folder ? QStringList{"--saida", report} : QStringList()),
                              environment);
    QVERIFY2(ofTheDefaultFile->requestsTo(QStringLiteral("pwd_authorize")).isEmpty(), run.err.constData());
    QVERIFY(ofTheDefaultFile->requestsTo(QStringLiteral("certificate-discovery")).isEmpty());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(named->requestsTo(QStringLiteral("pwd_authorize")).size(), 1);
    QCOMPARE(named->requestsTo(QStringLiteral("certificate-discovery")).size(), 1);
    if (folder)
        QVERIFY2(readFileBytes(report).contains("venda.xml;" + softwareHouse.toLatin1() + ';' + taxpayer.toLatin1()
                                                + ";confere;"),
                 readFileBytes(report).constData());
    else
        QVERIFY2(run.out.contains("Confere"), run.out.constData());
}

void CloudTest::answerOnlyWholeAndInTime_data()
{
    QTest::addColumn<QString>("delivery");  // how the test PSC sends every answer's body
    QTest::addColumn<int>("timeout");       // tempo_limite
    QTest::addColumn<int>("mostMs");        // the whole run ends within this
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    // A failure ends at tempo_limite, give or take the start and the TLS handshake.
    QTest::newRow("a byte a second") << "trickle" << 2 << 7000 << 3 << "não respondeu em 2 segundos";
    QTest::newRow("half the body, then silence")
        << "cut-stall" << 2 << 7000 << 3 << "a resposta veio incompleta (chegaram ";
    QTest::newRow("half a chunked body, never the last chunk")
        << "cut-chunked" << 2 << 7000 << 3 << "a resposta veio incompleta (chegaram ";
    QTest::newRow("half the body, then the connection closed")
        << "cut-close" << 2 << 7000 << 3 << "a conexão foi fechada quando chegaram ";
    // Three calls, none waiting out its 3 seconds.
    QTest::newRow("150 header lines, answers whole") << "many-headers" << 3 << 3000 << 0 << "";
}

// tempo_limite bounds each call whole, from connecting to the last byte, and only an answer
// that arrived whole is read: never what came before a time-out or a cut connection.
void CloudTest::answerOnlyWholeAndInTime()
{
    QFETCH(QString, delivery);
    QFETCH(int, timeout);
    QFETCH(int, mostMs);
    QFETCH(int, status);
    QFETCH(QString, reason);
    const auto psc = startPsc({"--delivery", delivery}, m_company);
    QVERIFY(psc);
    const QString file = writePscFile(*psc, 5, QStringLiteral("hex"));
    QFile settings(file);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    settings.close();
    QVERIFY(text.contains("tempo_limite = 60\n"));
    QVERIFY(writeFileBytes(file, QByteArray(text).replace("tempo_limite = 60\n",
                                                          "tempo_limite = " + QByteArray::number(timeout) + '\n')));
    qint64 elapsedMs = 0;
    const CliRun run = signWithin(file, {"--contribuinte", taxpayer}, 30000, elapsedMs);
    QVERIFY2(elapsedMs < mostMs,
             qPrintable(QStringLiteral("%1 ms: %2").arg(elapsedMs).arg(QString::fromUtf8(run.err))));
    QVERIFY2(run.exitCode == status, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(reason), run.err.constData());
    QVERIFY2(!run.err.contains("JSON"), run.err.constData());
    QCOMPARE(run.out.isEmpty(), status != 0);
    if (status == 0) {
        const VerificationOutcome verified = verifyBindingCode(
            QString::fromLatin1(run.out).trimmed(), (softwareHouse + taxpayer).toLatin1(), m_company.certPem);
        QVERIFY2(verified.verified, qPrintable(verified.details));
    }
    QVERIFY(!run.err.contains(oneTimeCode.toLatin1()) && !run.err.contains(clientSecret.toLatin1()));
}

void CloudTest::samePscFaultOneOutcome_data()
{
    QTest::addColumn<QStringList>("server");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a signature by another key") << QStringList{"--hostile", "other-key"} << "outra chave";
    QTest::newRow("a signature over another digest") << QStringList{"--signed-digest", "other"} << "outro resumo";
    QTest::newRow("a PSS signature") << QStringList{"--hostile", "pss"} << "RSA-PSS";
    QTest::newRow("503 to the signature") << QStringList{"--hostile", "status-503"} << "HTTP 503";
}

// A fault of the PSC's while signing leaves one code, or a whole list, without a code: the
// same status (1, the code was not made: the certificate was opened, its account
// authorized) and the same reason, and no list written.
void CloudTest::samePscFaultOneOutcome()
{
    QFETCH(QStringList, server);
    QFETCH(QString, reason);
    const auto psc = startPsc(server, m_company);
    QVERIFY(psc);
    const QString file = writePscFile(*psc, 5, QStringLiteral("hex"));
    const CliRun one = sign(file, {"--contribuinte", taxpayer});
    const QString output = QDir(m_dir.path()).filePath(QStringLiteral("falha-%1.csv").arg(++m_files));
    const CliRun list =
        sign(file, {"--entrada", writeTaxpayerList(m_dir.path(), QStringLiteral("curta.csv"), 30), "--saida", output});
    QVERIFY2(one.exitCode == 1, one.err.constData());
    QVERIFY2(list.exitCode == 1, list.err.constData());
    const QRegularExpression said(QStringLiteral("^Erro: .* gerados?: (.*)$"), QRegularExpression::MultilineOption);
    const QString oneReason = said.match(QString::fromUtf8(one.err)).captured(1);
    QVERIFY2(oneReason.contains(reason), one.err.constData());
    QCOMPARE(said.match(QString::fromUtf8(list.err)).captured(1), oneReason);
    QVERIFY(one.out.isEmpty() && list.out.isEmpty());
    QVERIFY(!QFile::exists(output));
}

QTEST_GUILESS_MAIN(CloudTest)
void CloudTest::unusableModuleIsSaid_data()
{
    QTest::addColumn<QString>("module");  // what lies beside the program, under the module's name
    QTest::addColumn<QString>("reason");
    QTest::newRow("none") << QString() << "não pôde ser carregado";
    QTest::newRow("not a library") << "texto" << "não pôde ser carregado";
    QTest::newRow("a library of another program") << "libz" << "não é deste programa";
}

// The PSC module is loaded from the program's own folder the first time a PSC is called: a
// copy of the program without it says which file is missing or wrong, before any one-time
// code is asked for, and nothing is sent anywhere.
void CloudTest::unusableModuleIsSaid()
{
    QFETCH(QString, module);
    QFETCH(QString, reason);
    const QString folder = rowFolder();
    QVERIFY(!folder.isEmpty());
    const QString program = QDir(folder).filePath(QStringLiteral("gerador-vinculacao-cli"));
    QVERIFY(QFile::copy(QStringLiteral(GV_CLI_PROGRAM), program));
    const QString modulePath = QDir(folder).filePath(QStringLiteral("gerador-vinculacao-psc.so"));
    if (module == "texto")
        QVERIFY(writeFileBytes(modulePath, "nao e uma biblioteca\n"));
    else if (module == "libz")
        QVERIFY(QFile::copy(QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1"), modulePath));

    const QString pscFile = QDir(folder).filePath(QStringLiteral("psc.ini"));
    QVERIFY(writeFileBytes(pscFile, "[teste]\nendereco = https://127.0.0.1:1/\nclient_id = a\nclient_secret = b\n"));
    QVERIFY(QFile::setPermissions(pscFile, QFile::ReadOwner | QFile::WriteOwner));
    const CliRun run = runToItsEnd(program,
                                   {"--software-house", softwareHouse, "--certificado", "nuvem:teste", "--psc",
                                    pscFile, "--contribuinte", taxpayer},
                                   environmentWithPassword(QString()));
    QCOMPARE(run.exitCode, 2);
    const QString said = QString::fromUtf8(run.err);
    QVERIFY2(said.contains("o módulo de acesso aos PSCs (" + QDir(folder).filePath("gerador-vinculacao-psc")),
             run.err.constData());
    QVERIFY2(said.contains(reason), run.err.constData());
    QVERIFY(!run.err.contains("Código de uso único"));
}

#include "tst_cloud.moc"
