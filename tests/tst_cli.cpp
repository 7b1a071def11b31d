#include "certificate_factory.h"
#include "cli_run.h"
#include "file_bytes.h"
#include "openssl_verifier.h"
#include "signing/binding_code.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString softwareHouse = QStringLiteral("12345678000195");
const QString taxpayer = QStringLiteral("11222333000181");
const QString password = QStringLiteral("Senha-Única 7");
const QString passwordVariable = QStringLiteral("GERADOR_VINCULACAO_SENHA");

// A certificate, password `password`, for the company with that CNPJ.
bool makeCompanyCertificate(const QString &dir, const QString &name, const QString &cnpj, CertificateKey &key,
                            QString &pkcs12)
{
    key = makeCompanyCertificate(dir, name, cnpj);
    pkcs12 = QDir(dir).filePath(name + ".p12");
    return key.isValid() && makePkcs12(key, pkcs12, {password});
}

} // namespace

class CliTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneCodeEqualsTheWindowsCode();
    void passwordSources_data();
    void passwordSources();
    void passwordAskedOnTheTerminal_data();
    void passwordAskedOnTheTerminal();
    void exitStatuses_data();
    void exitStatuses();
    void listGetsACodePerRowInOrder();
    void listThatCannotBeReadWritesNothing_data();
    void listThatCannotBeReadWritesNothing();
    void passwordIsInNoCommandLine();
    void interruptedListLeavesNothingBehind();
    void helpAndVersion();

private:
    QProcess *start(const QStringList &arguments, const QProcessEnvironment &environment);
    CliRun run(const QStringList &arguments, const QByteArray &input = {}, bool passwordInEnvironment = true);
    QStringList oneCodeArguments(const QString &certificate, const QString &taxpayerCnpj = taxpayer) const;
    QString writeList(const QString &name, int rows);

    QTemporaryDir m_work;
    CertificateKey m_key;
    QString m_certificate;  // the software house's
};

void CliTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(makeCompanyCertificate(m_work.path(), "SOFTWARE HOUSE", softwareHouse, m_key, m_certificate));
}

QProcess *CliTest::start(const QStringList &arguments, const QProcessEnvironment &environment)
{
    auto *process = new QProcess(this);
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(GV_CLI_PROGRAM), arguments);
    return process;
}

CliRun CliTest::run(const QStringList &arguments, const QByteArray &input, bool passwordInEnvironment)
{
    return runCli(arguments, environmentWithPassword(passwordInEnvironment ? password : QString()), input);
}

QStringList CliTest::oneCodeArguments(const QString &certificate, const QString &taxpayerCnpj) const
{
    return {"--software-house", softwareHouse, "--contribuinte", taxpayerCnpj, "--certificado", certificate};
}

QString CliTest::writeList(const QString &name, int rows)
{
    QByteArray text = "Razão Social;CNPJ do Contribuinte;Cidade\r\n";
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("Cliente %1;%2;São Paulo\r\n").arg(i).arg(10000000000000LL + i).toUtf8();
    const QString path = QDir(m_work.path()).filePath(name);
    return writeFileBytes(path, text) ? path : QString();
}

void CliTest::oneCodeEqualsTheWindowsCode()
{
    const CliRun cli = run(oneCodeArguments(m_certificate, "11.222.333/0001-81"));
    QCOMPARE(cli.exitCode, 0);
    QVERIFY2(cli.out.endsWith('\n') && cli.out.count('\n') == 1, cli.out.constData());
    const QString code = QString::fromLatin1(cli.out.trimmed());
    QCOMPARE(code.size(), 344);
    const VerificationOutcome verdict = verifyBindingCode(code, (softwareHouse + taxpayer).toLatin1(), m_key.certPem);
    QVERIFY2(verdict.verified, qPrintable(verdict.details));

    // The window's way: the openssl tool, through the procedure.
    QTemporaryDir appDir;
    QVERIFY(installShippedOpensslConfig(appDir.path()));
    const Signing::BindingCodeOutcome window =
        Signing::generateBindingCode({softwareHouse, taxpayer, m_certificate, password}, appDir.path() + '/');
    QVERIFY2(window.succeeded(), qPrintable(window.diagnostics));
    QCOMPARE(code, window.code);
}

void CliTest::passwordSources_data()
{
    QTest::addColumn<bool>("inEnvironment");
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("environment variable") << true << QStringList() << QByteArray() << 0;
    QTest::newRow("standard input") << false << QStringList{"--senha-stdin"} << (password.toUtf8() + "\n") << 0;
    QTest::newRow("standard input, no line end") << false << QStringList{"--senha-stdin"} << password.toUtf8() << 0;
    QTest::newRow("standard input, wrong password") << false << QStringList{"--senha-stdin"} << QByteArray("errada\n")
                                                    << 3;
    QTest::newRow("standard input empty") << false << QStringList{"--senha-stdin"} << QByteArray() << 2;
    QTest::newRow("no terminal to ask on") << false << QStringList() << QByteArray() << 2;
}

void CliTest::passwordSources()
{
    QFETCH(bool, inEnvironment);
    QFETCH(QStringList, extraArguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);

    // setsid: no controlling terminal, as under a scheduler or an installer.
    QProcess process;
    process.setProcessEnvironment(environmentWithPassword(inEnvironment ? password : QString()));
    process.start("setsid", QStringList{"-w", GV_CLI_PROGRAM} + oneCodeArguments(m_certificate) + extraArguments);
    process.write(input);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitCode(), exitCode);
    if (exitCode == 0)
        QVERIFY(verifyBindingCode(QString::fromLatin1(process.readAllStandardOutput().trimmed()),
                                  (softwareHouse + taxpayer).toLatin1(), m_key.certPem)
                    .verified);
    else
        QVERIFY2(err.startsWith("Erro: "), err.constData());
}

void CliTest::passwordAskedOnTheTerminal_data()
{
    QTest::addColumn<bool>("interrupt");
    QTest::newRow("typed") << false;
    QTest::newRow("Ctrl+C at the prompt") << true;
}

void CliTest::passwordAskedOnTheTerminal()
{
    QFETCH(bool, interrupt);

    QByteArray program = GV_CLI_PROGRAM;
    std::vector<QByteArray> arguments{program, "--software-house", softwareHouse.toLatin1(), "--contribuinte",
                                      taxpayer.toLatin1(), "--certificado", QFile::encodeName(m_certificate)};
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    qunsetenv(qPrintable(passwordVariable));

    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    QVERIFY(child >= 0);
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto readAvailable = [terminal](int milliseconds) {
        QByteArray text;
        QTest::qWait(milliseconds);
        char buffer[4096];
        fd_set ready;
        timeval noWait{0, 0};
        for (;;) {
            FD_ZERO(&ready);
            FD_SET(terminal, &ready);
            if (select(terminal + 1, &ready, nullptr, nullptr, &noWait) <= 0)
                break;
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, got);
        }
        return text;
    };

    QByteArray prompt;
    QTRY_VERIFY2_WITH_TIMEOUT((prompt += readAvailable(50)).contains("Senha do certificado:"), prompt.constData(), 10000);
    termios settings{};
    QCOMPARE(tcgetattr(terminal, &settings), 0);
    QVERIFY2(!(settings.c_lflag & ECHO), "the password is typed without echo");

    QByteArray shown;
    if (interrupt) {
        ::kill(child, SIGINT);
    } else {
        const QByteArray typed = password.toUtf8() + "\n";
        QCOMPARE(write(terminal, typed.constData(), size_t(typed.size())), ssize_t(typed.size()));
    }
    int status = 0;
    for (int waited = 0; waited < 300 && waitpid(child, &status, WNOHANG) == 0; ++waited)
        shown += readAvailable(100);
    shown += readAvailable(0);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(tcgetattr(terminal, &settings), 0);
    QVERIFY2(settings.c_lflag & ECHO, "the terminal gets its echo back");
    close(terminal);

    QVERIFY2(!shown.contains(password.toUtf8()), shown.constData());
    if (interrupt) {
        QCOMPARE(WEXITSTATUS(status), 130);
        return;
    }
    QCOMPARE(WEXITSTATUS(status), 0);
    const QString code = QString::fromLatin1(shown.trimmed());
    QVERIFY2(verifyBindingCode(code, (softwareHouse + taxpayer).toLatin1(), m_key.certPem).verified, shown.constData());
}

void CliTest::exitStatuses_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("certificate file missing") << "missing" << QStringList() << 3 << "não foi encontrado";
    QTest::newRow("not a PKCS #12 file") << "junk" << QStringList() << 3 << "PKCS #12";
    QTest::newRow("the taxpayer's own certificate") << "taxpayer-certificate" << QStringList() << 4
                                                    << "11.222.333/0001-81";
    QTest::newRow("another company's certificate, warnings not accepted")
        << "other-company" << QStringList() << 4 << "--aceitar-avisos";
    QTest::newRow("another company's certificate, warnings accepted")
        << "other-company" << QStringList{"--aceitar-avisos"} << 0 << "Aviso: ";
    QTest::newRow("no options") << "no-options" << QStringList() << 2 << "falta --software-house";
    QTest::newRow("a taxpayer and a list") << "valid" << QStringList{"--entrada", "lista.csv"} << 2 << "--contribuinte";
    QTest::newRow("a CNPJ of 13 digits") << "short-cnpj" << QStringList() << 2 << "--contribuinte";
    QTest::newRow("a password option does not exist") << "valid" << QStringList{"--senha", "x"} << 2
                                                       << "Opção desconhecida 'senha'";
}

void CliTest::exitStatuses()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, extraArguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QString certificate = m_certificate;
    QString taxpayerCnpj = taxpayer;
    CertificateKey otherKey;
    if (scenario == "missing") {
        certificate = QDir(m_work.path()).filePath("nao-existe.p12");
    } else if (scenario == "junk") {
        certificate = QDir(m_work.path()).filePath("lixo.p12");
        QVERIFY(writeFileBytes(certificate, QByteArray(2000, 'x')));
    } else if (scenario == "taxpayer-certificate") {
        QVERIFY(makeCompanyCertificate(m_work.path(), "CONTRIBUINTE", taxpayer, otherKey, certificate));
    } else if (scenario == "other-company") {
        QVERIFY(makeCompanyCertificate(m_work.path(), "OUTRA", "61099008000141", otherKey, certificate));
    } else if (scenario == "short-cnpj") {
        taxpayerCnpj = taxpayer.left(13);
    }
    const QStringList arguments =
        scenario == "no-options" ? QStringList() : oneCodeArguments(certificate, taxpayerCnpj) + extraArguments;

    const CliRun result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(result.err).contains(message), result.err.constData());
    if (exitCode == 0)
        QVERIFY(verifyBindingCode(QString::fromLatin1(result.out.trimmed()), (softwareHouse + taxpayer).toLatin1(),
                                  otherKey.certPem)
                    .verified);
    else
        QVERIFY2(result.out.isEmpty(), "standard output holds the code and nothing else");
}

void CliTest::listGetsACodePerRowInOrder()
{
    const QString input = QDir(m_work.path()).filePath("clientes.csv");
    QVERIFY(writeFileBytes(input, "Nome,CNPJ,Obs\n"
                             "Padaria \"Pão\",11.222.333/0001-81,primeira\n"
                             "Sem número,,segunda\n"
                             "Mercado,61099008000141,terceira\n"
                             "Curto,1234567890123,quarta\n"));
    const QString output = QDir(m_work.path()).filePath("clientes com códigos.csv");
    QFile::remove(output);

    const CliRun result = run({"--software-house", softwareHouse, "--certificado", m_certificate, "--entrada", input,
                            "--saida", output});
    QCOMPARE(result.exitCode, 1);  // two rows have no usable CNPJ
    QVERIFY(result.out.isEmpty());

    const QByteArray written = readFileBytes(output);
    QVERIFY2(written.startsWith("\xEF\xBB\xBF"), "a byte-order mark, for spreadsheets");
    const QStringList lines = QString::fromUtf8(written.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), "Nome,CNPJ,Obs,Código de Vinculação,Situação");
    const QStringList expectedOrder = {"primeira", "segunda", "terceira", "quarta"};
    const QStringList taxpayers = {taxpayer, QString(), "61099008000141", QString()};
    for (int row = 0; row < 4; ++row) {
        const QStringList fields = lines.at(row + 1).split(u',');
        QCOMPARE(fields.at(2), expectedOrder.at(row));
        if (taxpayers.at(row).isEmpty()) {
            QVERIFY(fields.at(3).isEmpty());
            QVERIFY2(fields.at(4) != "ok" && !fields.at(4).isEmpty(), qPrintable(lines.at(row + 1)));
            continue;
        }
        QCOMPARE(fields.at(4), "ok");
        const VerificationOutcome verdict =
            verifyBindingCode(fields.at(3), (softwareHouse + taxpayers.at(row)).toLatin1(), m_key.certPem);
        QVERIFY2(verdict.verified, qPrintable(verdict.details));
    }

    // An existing output is kept unless the user asks for it to be replaced.
    const QByteArray before = readFileBytes(output);
    const CliRun again = run({"--software-house", softwareHouse, "--certificado", m_certificate, "--entrada", input,
                           "--saida", output});
    QCOMPARE(again.exitCode, 2);
    QCOMPARE(readFileBytes(output), before);
    const CliRun onItself = run({"--software-house", softwareHouse, "--certificado", m_certificate, "--entrada", input,
                              "--saida", input, "--substituir"});
    QCOMPARE(onItself.exitCode, 2);
}

void CliTest::listThatCannotBeReadWritesNothing_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty file") << QByteArray() << "vazio";
    static const char pngStart[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10";
    QTest::newRow("not CSV at all") << QByteArray(pngStart, sizeof pngStart - 1) << "não";
    QTest::newRow("no CNPJ column") << QByteArray("Nome;Cidade\r\nPadaria;Santos\r\n") << "CNPJ";
    QTest::newRow("a header and no rows") << QByteArray("Nome;CNPJ\r\n") << "";
}

void CliTest::listThatCannotBeReadWritesNothing()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString inputPath = QDir(dir.path()).filePath("entrada.csv");
    QVERIFY(writeFileBytes(inputPath, input));
    const QString output = QDir(dir.path()).filePath("saida.csv");
    const CliRun result = run({"--software-house", softwareHouse, "--certificado", m_certificate, "--entrada", inputPath,
                            "--saida", output});
    QCOMPARE(result.exitCode, 2);
    const QString said = QString::fromUtf8(result.err);
    QVERIFY2(said.startsWith("Erro: ") && said.contains(message, Qt::CaseInsensitive), qPrintable(said));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"entrada.csv"});
}

void CliTest::passwordIsInNoCommandLine()
{
    const QString input = writeList("grande.csv", 3000);
    QVERIFY(!input.isEmpty());
    const QString output = QDir(m_work.path()).filePath("grande-saida.csv");
    QFile::remove(output);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(passwordVariable, password);
    QProcess *process = start({"--software-house", softwareHouse, "--certificado", m_certificate, "--entrada", input,
                               "--saida", output},
                              environment);
    QVERIFY(process->waitForStarted());

    int samples = 0;
    while (process->state() == QProcess::Running) {
        QDirIterator processes("/proc", {"[0-9]*"}, QDir::Dirs);
        while (processes.hasNext()) {
            const QByteArray commandLine = readFileBytes(processes.next() + "/cmdline");
            QVERIFY2(!commandLine.contains(password.toUtf8()), "the password stands in a command line");
        }
        ++samples;
        QTest::qWait(20);
    }
    QCOMPARE(process->exitCode(), 0);
    QVERIFY(samples > 1);
}

void CliTest::interruptedListLeavesNothingBehind()
{
    const QString input = writeList("interrompida.csv", 60000);
    QVERIFY(!input.isEmpty());
    QTemporaryDir outputDir;
    QTemporaryDir temporaryFiles;  // where the program would put anything temporary
    const QString output = QDir(outputDir.path()).filePath("saida.csv");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(passwordVariable, password);
    environment.insert("TMPDIR", temporaryFiles.path());
    environment.insert("XDG_RUNTIME_DIR", temporaryFiles.path());
    QProcess *process = start({"--software-house", softwareHouse, "--certificado", m_certificate, "--entrada", input,
                               "--saida", output},
                              environment);
    QVERIFY(process->waitForStarted());
    QTest::qWait(1500);  // well into the list
    QCOMPARE(process->state(), QProcess::Running);
    ::kill(pid_t(process->processId()), SIGINT);
    QVERIFY(process->waitForFinished(30000));

    QCOMPARE(process->exitCode(), 130);
    QVERIFY2(process->readAllStandardError().contains("nada foi gravado"), "the user is told");
    // No partial list, and the key was only ever in memory: nothing was written anywhere.
    for (const QTemporaryDir *place : {&outputDir, &temporaryFiles})
        QCOMPARE(QDir(place->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void CliTest::helpAndVersion()
{
    const CliRun help = run({"--ajuda"});
    QCOMPARE(help.exitCode, 0);
    for (const char *part : {"--software-house", "--senha-stdin", "GERADOR_VINCULACAO_SENHA", "130"})
        QVERIFY2(help.out.contains(part), part);
    const CliRun version = run({"--version"});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("gerador-vinculacao-cli "));
}

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
