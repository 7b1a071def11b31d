#include "certificate_factory.h"
#include "check_digits.h"
#include "cli_run.h"
#include "file_bytes.h"
#include "openssl_verifier.h"
#include "tool_procedure/binding_code.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <pty.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// A small tmpfs with only a few KiB left, as a disk about to fill up. Mounting needs root
// (as the tests run in CI); without it, isReady() is false.
class NearlyFullDisk
{
public:
    NearlyFullDisk()
    {
        m_path = m_place.path();
        if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, "size=64k") != 0)
            return;
        m_mounted = true;
        m_ready = writeFileBytes(QDir(m_path).filePath("enchimento"), QByteArray(56 * 1024, 'x'));
    }
    ~NearlyFullDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool isReady() const { return m_ready; }
    QString filePath(const QString &name) const { return QDir(m_path).filePath(name); }
    QStringList entries() const { return QDir(m_path).entryList(QDir::Files | QDir::Hidden); }

private:
    QTemporaryDir m_place;
    QString m_path;
    bool m_mounted = false;
    bool m_ready = false;
};

// The program run with a pseudo-terminal as its standard input, output and errors, as from
// a terminal window; what it writes there is read as it comes, so it never waits on a full
// terminal.
class TerminalChild
{
public:
    // argv[0] is the program's path.
    bool start(const QList<QByteArray> &arguments)
    {
        std::vector<QByteArray> copies(arguments.cbegin(), arguments.cend());
        std::vector<char *> argv;
        for (QByteArray &argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        m_pid = forkpty(&m_terminal, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
        return m_pid > 0;
    }
    ~TerminalChild()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_terminal >= 0)
            close(m_terminal);
    }
    pid_t pid() const { return m_pid; }
    int terminal() const { return m_terminal; }

    // What the program wrote on the terminal since the last call, waiting for it up to
    // `milliseconds`.
    QByteArray take(int milliseconds = 0)
    {
        QByteArray text;
        fd_set ready;
        timeval wait{milliseconds / 1000, (milliseconds % 1000) * 1000};
        char buffer[4096];
        for (;;) {
            FD_ZERO(&ready);
            FD_SET(m_terminal, &ready);
            if (select(m_terminal + 1, &ready, nullptr, nullptr, &wait) <= 0)
                break;
            const ssize_t got = read(m_terminal, buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, got);
            wait = {0, 0};
        }
        m_shown += text;
        return text;
    }
    QByteArray shown() const { return m_shown; }

    // The exit status once the program has ended, reading the terminal meanwhile; -1 when
    // it did not end in time or was killed.
    int waitForExit(int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        int status = 0;
        while (!m_ended && clock.elapsed() < milliseconds) {
            take(50);
            m_ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
        }
        take();
        if (!m_ended)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_terminal = -1;
    bool m_ended = false;
    QByteArray m_shown;
};

// True once process `pid` has become the command-line program: between fork and exec, a
// child made by forkpty holds its terminal for a moment too.
bool runsTheProgram(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath()
           == QFileInfo(QStringLiteral(GV_CLI_PROGRAM)).canonicalFilePath();
}

// True once process `pid` runs the command-line program and holds, past its standard
// descriptors, one more open file that is `path` (the same file, followed through links):
// it has opened it and is waiting on it.
bool holdsOpen(qint64 pid, const QString &path)
{
    if (!runsTheProgram(pid))
        return false;
    struct stat wanted {};
    if (::stat(QFile::encodeName(path).constData(), &wanted) != 0)
        return false;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &entry : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        struct stat held {};
        if (entry.toInt() > 2 && ::stat(QFile::encodeName(descriptors.filePath(entry)).constData(), &held) == 0
            && held.st_dev == wanted.st_dev && held.st_ino == wanted.st_ino)
            return true;
    }
    return false;
}

// True while process `pid`, the command-line program, is blocked in a read of its standard
// input (the system call read, number 0 on x86-64, of descriptor 0).
bool readsStandardInput(qint64 pid)
{
    if (!runsTheProgram(pid))
        return false;
    const QList<QByteArray> call = readFileBytes(QStringLiteral("/proc/%1/syscall").arg(pid)).split(' ');
    return call.size() > 1 && call.at(0) == "0" && call.at(1) == "0x0";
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
    void listRowOfTheCertificatesOwnCompanyIsRefused();
    void listRowsWithWrongCheckDigits_data();
    void listRowsWithWrongCheckDigits();
    void listOutputNotWrittenWhole_data();
    void listOutputNotWrittenWhole();
    void oneCodeNotWrittenIsNoSuccess_data();
    void oneCodeNotWrittenIsNoSuccess();
    void listFromAStreamKeepsEveryRow_data();
    void listFromAStreamKeepsEveryRow();
    void interruptedWhileWaitingForInput_data();
    void interruptedWhileWaitingForInput();
    void checkingOneCode_data();
    void checkingOneCode();
    void checkingAList();
    void certificateFilesOfEveryKind_data();
    void certificateFilesOfEveryKind();
    void listRowOfTheSoftwareHouseIsNeverSwapped();
    void checkingSaysWhatSigningRefuses_data();
    void checkingSaysWhatSigningRefuses();
    void helpAndVersion();
    void fifoWhereACertificateIsExpected_data();
    void fifoWhereACertificateIsExpected();
    void outputToAReaderThatHasGone_data();
    void outputToAReaderThatHasGone();
    void outputThatAppearedDuringTheRun_data();
    void outputThatAppearedDuringTheRun();
    void listColumnsChosen_data();
    void listColumnsChosen();

private:
    QProcess *start(const QStringList &arguments, const QProcessEnvironment &environment);
    CliRun run(const QStringList &arguments, const QByteArray &input = {}, bool passwordInEnvironment = true);
    QStringList oneCodeArguments(const QString &certificate, const QString &taxpayerCnpj = taxpayer) const;
    QStringList listArguments(const QString &input, const QString &output) const;
    QString writeList(const QString &name, int rows);
    QString certificateFileOfKind(const QString &kind);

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

QStringList CliTest::listArguments(const QString &input, const QString &output) const
{
    return {"--software-house", softwareHouse, "--certificado", m_certificate, "--entrada", input, "--saida", output};
}

// A list of `rows` taxpayers, each CNPJ with its right check digits.
QString CliTest::writeList(const QString &name, int rows)
{
    QByteArray text = "Razão Social;CNPJ do Contribuinte;Cidade\r\n";
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("Cliente %1;%2;São Paulo\r\n").arg(i).arg(withCheckDigits(QString::number(100000000000LL + i))).toUtf8();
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
    const ToolProcedure::BindingCodeOutcome window =
        ToolProcedure::generateBindingCode({softwareHouse, taxpayer, m_certificate, password}, appDir.path() + '/');
    QVERIFY2(window.succeeded(), qPrintable(window.details()));
    QCOMPARE(code, window->code);
}

void CliTest::passwordSources_data()
{
    QTest::addColumn<QString>("inEnvironment");  // null: the variable is not set
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");

    const QStringList fromStdin{"--senha-stdin"};
    QTest::newRow("environment variable") << password << QStringList() << QByteArray() << 0;
    QTest::newRow("standard input") << QString() << fromStdin << (password.toUtf8() + "\n") << 0;
    QTest::newRow("standard input, no line end") << QString() << fromStdin << password.toUtf8() << 0;
    QTest::newRow("standard input, wrong password") << QString() << fromStdin << QByteArray("errada\n") << 3;
    QTest::newRow("standard input empty") << QString() << fromStdin << QByteArray() << 2;
    QTest::newRow("no terminal to ask on") << QString() << QStringList() << QByteArray() << 2;
    // The option asked for in this run wins over a variable left set, even an empty one.
    QTest::newRow("standard input over a wrong variable") << QStringLiteral("errada") << fromStdin << (password.toUtf8() + "\n") << 0;
    QTest::newRow("standard input over an empty variable") << QStringLiteral("") << fromStdin << (password.toUtf8() + "\n") << 0;
}

void CliTest::passwordSources()
{
    QFETCH(QString, inEnvironment);
    QFETCH(QStringList, extraArguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);

    // setsid: no controlling terminal, as under a scheduler or an installer.
    QProcess process;
    process.setProcessEnvironment(environmentWithPassword(inEnvironment));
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

    QList<QByteArray> argv{GV_CLI_PROGRAM};
    for (const QString &argument : oneCodeArguments(m_certificate))
        argv << argument.toUtf8();
    qunsetenv(qPrintable(passwordVariable));
    TerminalChild child;
    QVERIFY(child.start(argv));

    QTRY_VERIFY2_WITH_TIMEOUT((child.take(50), child.shown().contains("Senha do certificado:")),
                              child.shown().constData(), 10000);
    termios settings{};
    QCOMPARE(tcgetattr(child.terminal(), &settings), 0);
    QVERIFY2(!(settings.c_lflag & ECHO), "the password is typed without echo");

    if (interrupt) {
        ::kill(child.pid(), SIGINT);
    } else {
        const QByteArray typed = password.toUtf8() + "\n";
        QCOMPARE(write(child.terminal(), typed.constData(), size_t(typed.size())), ssize_t(typed.size()));
    }
    const int status = child.waitForExit(30000);
    QCOMPARE(tcgetattr(child.terminal(), &settings), 0);
    QVERIFY2(settings.c_lflag & ECHO, "the terminal gets its echo back");

    const QByteArray shown = child.shown();
    QVERIFY2(!shown.contains(password.toUtf8()), shown.constData());
    if (interrupt) {
        QCOMPARE(status, 130);
        QVERIFY2(!shown.contains("Erro"), shown.constData());  // nothing but the interruption
        return;
    }
    QCOMPARE(status, 0);
    const QString code = QString::fromLatin1(shown.mid(shown.indexOf("Senha do certificado:") + 21).trimmed());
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
    // The other usage cases are read in the process (tst_command_line); these two go
    // through the program itself: nothing given at all, and an output that the disk refuses.
    QTest::newRow("a list's output that is a device") << "list-to-device" << QStringList{"--substituir"} << 2
                                                      << "não é um arquivo comum";
    // The password would take the list's first bytes.
    QTest::newRow("the list and the password both on standard input")
        << "list-on-standard-input" << QStringList{"--senha-stdin"} << 2 << "não podem vir as duas da entrada padrão";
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
    }
    QStringList arguments = oneCodeArguments(certificate, taxpayerCnpj) + extraArguments;
    if (scenario == "no-options")
        arguments.clear();
    QTemporaryDir deviceDir;
    if (scenario == "list-to-device") {
        // A null device of its own: a program that replaced it would do no harm here.
        const QString device = QDir(deviceDir.path()).filePath("nulo");
        if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("a device node cannot be made here (not root)");
        arguments = listArguments(writeList("para-dispositivo.csv", 1), device) + extraArguments;
    }
    QByteArray input;
    if (scenario == "list-on-standard-input") {
        arguments = listArguments("/dev/stdin", QDir(deviceDir.path()).filePath("saida.csv")) + extraArguments;
        input = password.toUtf8() + "\nCNPJ\n" + taxpayer.toLatin1() + "\n";
    }

    const CliRun result = run(arguments, input);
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
    // Well into the list: signed rows go out to the output (a file without a name until it
    // is whole, so only the process's own count of bytes written shows them). The output is
    // written a buffer of 16 KiB at a time; the few bytes a sanitizer's runtime writes to its
    // own pipes at start are not rows.
    const QString counts = QStringLiteral("/proc/%1/io").arg(process->processId());
    const auto writtenSoFar = [&counts] {
        static const QRegularExpression written(QStringLiteral("wchar: (\\d+)"));
        return written.match(QString::fromLatin1(readFileBytes(counts))).captured(1).toLongLong();
    };
    QTRY_VERIFY_WITH_TIMEOUT(writtenSoFar() > 4096, 30000);
    QVERIFY2(::kill(pid_t(process->processId()), 0) == 0 && QFile::exists(counts), "still signing");
    ::kill(pid_t(process->processId()), SIGINT);
    QVERIFY(process->waitForFinished(30000));

    const QByteArray err = process->readAllStandardError();
    QVERIFY2(process->exitCode() == 130, err.constData());
    QVERIFY2(err.contains("nada foi gravado"), "the user is told");
    // No partial list, and the key was only ever in memory: nothing was written anywhere.
    for (const QTemporaryDir *place : {&outputDir, &temporaryFiles})
        QCOMPARE(QDir(place->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void CliTest::listRowOfTheCertificatesOwnCompanyIsRefused()
{
    // Another company's certificate, its warning accepted: the rows of other taxpayers are
    // signed, and the row whose taxpayer is the certificate's own company is refused.
    const QString ownCompany = QStringLiteral("61099008000141");
    CertificateKey otherKey;
    QString otherCertificate;
    QVERIFY(makeCompanyCertificate(m_work.path(), "EMPRESA DO CERTIFICADO", ownCompany, otherKey, otherCertificate));
    const QString input = QDir(m_work.path()).filePath("propria.csv");
    QVERIFY(writeFileBytes(input, QStringLiteral("CNPJ\n%1\n%2\n").arg(taxpayer, ownCompany).toUtf8()));
    QTemporaryDir outputDir;
    const QString output = QDir(outputDir.path()).filePath("saida.csv");
    const CliRun result = run({"--software-house", softwareHouse, "--certificado", otherCertificate, "--entrada", input,
                               "--saida", output, "--aceitar-avisos"});
    QCOMPARE(result.exitCode, 1);

    const QStringList lines = QString::fromUtf8(readFileBytes(output).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    const QStringList signedRow = lines.at(1).split(u';');
    QCOMPARE(signedRow.at(2), "ok");
    QVERIFY(verifyBindingCode(signedRow.at(1), (softwareHouse + taxpayer).toLatin1(), otherKey.certPem).verified);
    QVERIFY2(lines.at(2).startsWith(ownCompany + ";;") && lines.at(2).contains("O certificado escolhido é do contribuinte"),
             qPrintable(lines.at(2)));
}

void CliTest::listRowsWithWrongCheckDigits_data()
{
    QTest::addColumn<bool>("acceptWarnings");
    QTest::newRow("warnings not accepted: no code, and the status says why") << false;
    QTest::newRow("warnings accepted: signed") << true;
}

void CliTest::listRowsWithWrongCheckDigits()
{
    QFETCH(bool, acceptWarnings);

    const QString rightDigits = withCheckDigits("610990080001");
    const QString wrongDigits = rightDigits.left(12) + (rightDigits.endsWith("99") ? "00" : "99");
    const QString input = QDir(m_work.path()).filePath("digitos.csv");
    QVERIFY(writeFileBytes(input, QStringLiteral("CNPJ\n%1\n%2\n").arg(rightDigits, wrongDigits).toUtf8()));
    QTemporaryDir outputDir;
    const QString output = QDir(outputDir.path()).filePath("saida.csv");
    const CliRun result = run(listArguments(input, output) + (acceptWarnings ? QStringList{"--aceitar-avisos"}
                                                                             : QStringList()));
    QCOMPARE(result.exitCode, acceptWarnings ? 0 : 1);

    const QStringList lines = QString::fromUtf8(readFileBytes(output).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(1).endsWith(";ok"), qPrintable(lines.at(1)));
    const QStringList wrongRow = lines.at(2).split(u';');
    if (!acceptWarnings) {
        QVERIFY2(lines.at(2).startsWith(wrongDigits + ";;") && lines.at(2).contains("dígitos verificadores")
                     && lines.at(2).contains("--aceitar-avisos"),
                 qPrintable(lines.at(2)));
        return;
    }
    QCOMPARE(wrongRow.at(2), "ok");
    QVERIFY(verifyBindingCode(wrongRow.at(1), (softwareHouse + wrongDigits).toLatin1(), m_key.certPem).verified);
}

void CliTest::listOutputNotWrittenWhole_data()
{
    QTest::addColumn<bool>("fullDisk");  // else a file size limit (ulimit -f)
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("reason");

    // A short output fails only when its buffer is flushed, a long one while it is written.
    QTest::newRow("nearly full disk, short list") << true << 30 << "o disco está cheio";
    QTest::newRow("nearly full disk, long list") << true << 2000 << "o disco está cheio";
    QTest::newRow("file size limit, short list") << false << 30 << "o arquivo passou do tamanho permitido";
    QTest::newRow("file size limit, long list") << false << 2000 << "o arquivo passou do tamanho permitido";
}

void CliTest::listOutputNotWrittenWhole()
{
    QFETCH(bool, fullDisk);
    QFETCH(int, rows);
    QFETCH(QString, reason);

    const QString input = writeList(QStringLiteral("lista-%1.csv").arg(rows), rows);
    QVERIFY(!input.isEmpty());
    NearlyFullDisk disk;
    QTemporaryDir limited;
    if (fullDisk && !disk.isReady())
        QSKIP("a tmpfs cannot be mounted here (not root)");
    const QString output = fullDisk ? disk.filePath("saida.csv") : QDir(limited.path()).filePath("saida.csv");

    QProcess process;
    process.setProcessEnvironment(environmentWithPassword(password));
    if (fullDisk)
        process.start(GV_CLI_PROGRAM, listArguments(input, output));
    else
        process.start("prlimit", QStringList{"--fsize=4096", "--", GV_CLI_PROGRAM} + listArguments(input, output));
    QVERIFY(process.waitForFinished(120000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 5);
    QVERIFY2(err.contains("não foi possível gravar") && err.contains(reason) && !err.contains("Gravado"),
             qPrintable(err));
    // Neither the list cut short nor its temporary file is left.
    QCOMPARE(fullDisk ? disk.entries() : QDir(limited.path()).entryList(QDir::Files | QDir::Hidden),
             fullDisk ? QStringList{"enchimento"} : QStringList());
}

void CliTest::oneCodeNotWrittenIsNoSuccess_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a full device") << "/dev/full" << "o disco está cheio";
    QTest::newRow("standard output closed") << "closed" << "Bad file descriptor";
    QTest::newRow("a file over the size limit") << "size-limit" << "o arquivo passou do tamanho permitido";
    QTest::newRow("a file on a full disk") << "full-disk" << "o disco está cheio";
}

void CliTest::oneCodeNotWrittenIsNoSuccess()
{
    QFETCH(QString, output);
    QFETCH(QString, reason);

    NearlyFullDisk disk;
    QTemporaryDir place;
    QProcess process;
    process.setProcessEnvironment(environmentWithPassword(password));
    const QStringList arguments = oneCodeArguments(m_certificate);
    if (output == "closed") {
        process.start("sh", QStringList{"-c", "exec \"$0\" \"$@\" >&-", GV_CLI_PROGRAM} + arguments);
    } else if (output == "size-limit") {
        process.setStandardOutputFile(QDir(place.path()).filePath("codigo.txt"));
        process.start("prlimit", QStringList{"--fsize=100", "--", GV_CLI_PROGRAM} + arguments);
    } else if (output == "full-disk") {
        if (!disk.isReady() || !writeFileBytes(disk.filePath("resto"), QByteArray(8 * 1024 - 100, 'x')))
            QSKIP("a tmpfs cannot be mounted here (not root)");
        process.setStandardOutputFile(disk.filePath("codigo.txt"));
        process.start(GV_CLI_PROGRAM, arguments);
    } else {
        process.setStandardOutputFile(output);
        process.start(GV_CLI_PROGRAM, arguments);
    }
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 5);
    QVERIFY2(err.contains("não pôde ser escrito na saída padrão") && err.contains(reason), qPrintable(err));
}

void CliTest::listFromAStreamKeepsEveryRow_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a pipe, as /dev/stdin") << "pipe";
    QTest::newRow("a FIFO") << "fifo";
}

void CliTest::listFromAStreamKeepsEveryRow()
{
    QFETCH(QString, how);

    const int rows = 5000;  // rows 2047 to 4094 were once lost to a second reader
    const QString input = writeList("fluxo.csv", rows);
    QVERIFY(!input.isEmpty());
    QTemporaryDir dir;
    const QString fifo = QDir(dir.path()).filePath("lista.fifo");
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString output = QDir(dir.path()).filePath("saida.csv");
    // The shell takes the list and the FIFO as $1 and $2, then runs the program ($0) on the rest.
    const QByteArray script = how == "pipe"
                                  ? "l=\"$1\"; shift 2; cat \"$l\" | \"$0\" \"$@\""
                                  : "l=\"$1\"; f=\"$2\"; shift 2; cat \"$l\" > \"$f\" & \"$0\" \"$@\"";
    const QString listed = how == "pipe" ? QStringLiteral("/dev/stdin") : fifo;
    QList<QByteArray> argv{"/bin/sh", "-c", script, GV_CLI_PROGRAM};
    for (const QString &argument : QStringList{input, fifo} + listArguments(listed, output))
        argv << argument.toUtf8();
    qputenv(qPrintable(passwordVariable), password.toUtf8());
    TerminalChild child;
    QVERIFY(child.start(argv));
    const int status = child.waitForExit(120000);
    qunsetenv(qPrintable(passwordVariable));
    QCOMPARE(status, 0);
    QVERIFY2(child.shown().contains(QStringLiteral("%1 linhas").arg(rows).toUtf8()), child.shown().right(300).constData());

    const QStringList lines = QString::fromUtf8(readFileBytes(output).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), rows + 1);
    for (int row = 1; row <= rows; ++row)
        QVERIFY2(lines.at(row).startsWith(QStringLiteral("Cliente %1;").arg(row - 1)) && lines.at(row).endsWith(";ok"),
                 qPrintable(lines.at(row)));
    const QStringList last = lines.last().split(u';');
    QVERIFY(verifyBindingCode(last.at(3), (softwareHouse + last.at(1)).toLatin1(), m_key.certPem).verified);
}

void CliTest::interruptedWhileWaitingForInput_data()
{
    QTest::addColumn<QString>("waitingOn");
    QTest::addColumn<int>("signal");

    QTest::newRow("the list on a FIFO whose writer stays, Ctrl+C") << "fifo" << int(SIGINT);
    QTest::newRow("the list on a FIFO whose writer stays, SIGTERM") << "fifo" << int(SIGTERM);
    QTest::newRow("the list on a FIFO that no writer ever opens, SIGTERM") << "fifo without writer" << int(SIGTERM);
    QTest::newRow("the list on the terminal, Ctrl+C") << "terminal" << int(SIGINT);
    QTest::newRow("the password on standard input, SIGTERM") << "password" << int(SIGTERM);
    QTest::newRow("the code to check on the terminal, Ctrl+C") << "code" << int(SIGINT);
}

void CliTest::interruptedWhileWaitingForInput()
{
    QFETCH(QString, waitingOn);
    QFETCH(int, signal);

    QTemporaryDir dir;
    const QString fifo = QDir(dir.path()).filePath("lista.fifo");
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString output = QDir(dir.path()).filePath("saida.csv");
    const QString listed = waitingOn.startsWith("fifo") ? fifo : QStringLiteral("/dev/stdin");
    QList<QByteArray> argv{GV_CLI_PROGRAM};
    const QStringList arguments =
        waitingOn == "password" ? oneCodeArguments(m_certificate) + QStringList{"--senha-stdin"}
        : waitingOn == "code"   ? oneCodeArguments(m_key.certPem) + QStringList{"--conferir", "-"}
                                : listArguments(listed, output);
    for (const QString &argument : arguments)
        argv << argument.toUtf8();

    if (waitingOn != "password")
        qputenv(qPrintable(passwordVariable), password.toUtf8());
    TerminalChild child;
    QVERIFY(child.start(argv));
    qunsetenv(qPrintable(passwordVariable));
    // A writer that has written the header and stays: the reader waits for the rows.
    int writer = -1;
    if (waitingOn == "fifo") {
        writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR);
        QVERIFY(writer >= 0);
        QCOMPARE(::write(writer, "CNPJ\n", 5), ssize_t(5));
    }
    const QString waitedOn = waitingOn.startsWith("fifo") ? fifo : QString::fromLocal8Bit(ptsname(child.terminal()));
    if (waitingOn == "password")
        QTRY_VERIFY_WITH_TIMEOUT((child.take(), readsStandardInput(child.pid())), 30000);
    else
        QTRY_VERIFY_WITH_TIMEOUT((child.take(), holdsOpen(child.pid(), waitedOn)), 30000);

    ::kill(child.pid(), signal);
    const int status = child.waitForExit(10000);
    if (writer >= 0)
        ::close(writer);
    QCOMPARE(status, 130);
    QVERIFY2(!child.shown().contains("Erro"), child.shown().constData());
    if (waitingOn != "password" && waitingOn != "code")
        QVERIFY2(child.shown().contains("nada foi gravado"), child.shown().constData());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void CliTest::checkingOneCode_data()
{
    QTest::addColumn<QString>("certificate");  // "public", "pkcs12"
    QTest::addColumn<bool>("passwordInEnvironment");
    QTest::addColumn<QByteArray>("signedMessage");  // what the code signs, by the openssl tool
    QTest::addColumn<bool>("fromStandardInput");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    const QByteArray right = (softwareHouse + taxpayer).toLatin1();
    const QByteArray swapped = (taxpayer + softwareHouse).toLatin1();
    QTest::newRow("right, public certificate, no password anywhere")
        << "public" << false << right << false << 0 << "Confere";
    QTest::newRow("right, PKCS #12") << "pkcs12" << true << right << false << 0 << "Confere";
    QTest::newRow("right, from standard input") << "public" << false << right << true << 0 << "Confere";
    QTest::newRow("swapped, public certificate") << "public" << false << swapped << false << 6 << "ordem trocada";
    QTest::newRow("line end, from standard input") << "public" << false << right + "\n" << true << 6 << "echo";
    QTest::newRow("PKCS #12 without a password to read") << "pkcs12" << false << right << false << 2 << "senha";
}

void CliTest::checkingOneCode()
{
    QFETCH(QString, certificate);
    QFETCH(bool, passwordInEnvironment);
    QFETCH(QByteArray, signedMessage);
    QFETCH(bool, fromStandardInput);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    const std::optional<QByteArray> signature = runOpenssl({"dgst", "-sha256", "-sign", m_key.keyPem}, signedMessage);
    QVERIFY(signature);
    const QByteArray code = signature->toBase64();
    // Every place the program might write to is an empty folder of the test's own.
    QTemporaryDir places;
    QVERIFY(places.isValid());
    QProcessEnvironment environment = environmentWithPassword(passwordInEnvironment ? password : QString());
    for (const char *variable : {"HOME", "TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(variable), places.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(places.path());
    QStringList arguments = oneCodeArguments(certificate == "public" ? m_key.certPem : m_certificate);
    arguments << "--conferir" << (fromStandardInput ? QStringLiteral("-") : QString::fromLatin1(code));
    process.start(QStringLiteral(GV_CLI_PROGRAM), arguments);
    // A code pasted from a terminal comes with its line end.
    process.write(fromStandardInput ? code + "\n" : QByteArray());
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitCode() == exitCode, qPrintable(out + err));
    QVERIFY2((out + err).contains(said), qPrintable(out + err));
    // Checking writes nothing, anywhere.
    QCOMPARE(QDir(places.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void CliTest::checkingAList()
{
    // The list as the program makes it, then two of its codes spoilt as people spoil them.
    const QString input = writeList("conferir.csv", 5);
    const QString made = QDir(m_work.path()).filePath("conferir com códigos.csv");
    QFile::remove(made);
    QCOMPARE(run(listArguments(input, made)).exitCode, 0);
    QStringList lines = QString::fromUtf8(readFileBytes(made).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QStringList second = lines.at(2).split(u';');
    QStringList fourth = lines.at(4).split(u';');
    const QStringList fifth = lines.at(5).split(u';');
    const std::optional<QByteArray> swapped =
        runOpenssl({"dgst", "-sha256", "-sign", m_key.keyPem}, (second.at(1) + softwareHouse).toLatin1());
    QVERIFY(swapped);
    second[3] = QString::fromLatin1(swapped->toBase64());
    fourth[3] = fifth.at(3);  // the next row's code
    lines[2] = second.join(u';');
    lines[4] = fourth.join(u';');
    QVERIFY(writeFileBytes(made, lines.join("\r\n").toUtf8() + "\r\n"));

    const QString checked = QDir(m_work.path()).filePath("conferência.csv");
    QFile::remove(checked);
    const CliRun result = runCli({"--software-house", softwareHouse, "--certificado", m_key.certPem, "--entrada", made,
                                  "--saida", checked, "--conferir-lista"},
                                 environmentWithPassword(QString()));
    QVERIFY2(result.exitCode == 6, result.err.constData());
    const QStringList out = QString::fromUtf8(readFileBytes(checked).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(out.size(), 6);
    QVERIFY(out.at(0).endsWith(";Conferência"));
    for (const int row : {1, 3, 5})
        QVERIFY2(out.at(row).endsWith(";confere"), qPrintable(out.at(row)));
    QVERIFY2(out.at(2).contains("ordem trocada"), qPrintable(out.at(2)));
    QVERIFY2(out.at(4).contains(QStringLiteral("linha 6 da lista")), qPrintable(out.at(4)));
    QVERIFY2(result.err.contains("3 códigos conferem, 2 não conferem"), result.err.constData());
}

// A file given as --certificado, made as the row names it: "" when it could not be made.
QString CliTest::certificateFileOfKind(const QString &kind)
{
    const QDir dir(m_work.path());
    const QString path = dir.filePath(QStringLiteral("tipo-") + QString(kind).replace(u' ', u'-'));
    const auto pem = [](const CertificateKey &key) { return readFileBytes(key.certPem); };
    const auto pkcs7 = [&](const QStringList &pems, bool der) {
        const QString chain = path + QStringLiteral(".cadeia");
        QByteArray text;
        for (const QString &one : pems)
            text += readFileBytes(one);
        return writeFileBytes(chain, text)
            && runOpenssl({"crl2pkcs7", "-nocrl", "-certfile", chain, "-outform", der ? "DER" : "PEM", "-out", path});
    };
    const CertificateKey authority = makeKey(m_work.path(), QStringLiteral("autoridade"), 2048);
    const CertificateKey otherCompany = makeCompanyCertificate(m_work.path(), QStringLiteral("OUTRA"), taxpayer);
    if (!authority.isValid() || !otherCompany.isValid())
        return {};
    bool made = false;
    if (kind == "unknown key algorithm") {
        // The rsaEncryption OID's last byte changed: a key no provider decodes.
        const std::optional<QByteArray> der = runOpenssl({"x509", "-in", m_key.certPem, "-outform", "DER"});
        const QByteArray oid = QByteArray::fromHex("2a864886f70d010101");
        made = der && der->contains(oid)
            && writeFileBytes(path, QByteArray(*der).replace(oid, QByteArray::fromHex("2a864886f70d01017f")));
    } else if (kind == "PEM, authority first") {
        made = writeFileBytes(path, pem(authority) + pem(m_key));
    } else if (kind == "PEM, two companies") {
        made = writeFileBytes(path, pem(otherCompany) + readFileBytes(
                                                            makeCompanyCertificate(m_work.path(), QStringLiteral("TERCEIRA"),
                                                                                   withCheckDigits("610990080001"))
                                                                .certPem));
    } else if (kind == "PKCS #7, DER") {
        made = pkcs7({authority.certPem, m_key.certPem}, true);
    } else if (kind == "PKCS #7, PEM") {
        made = pkcs7({otherCompany.certPem, m_key.certPem}, false);
    } else if (kind == "empty") {
        made = writeFileBytes(path, {});
    } else if (kind == "2 GB") {
        QFile file(path);
        made = file.open(QIODevice::WriteOnly) && file.resize(qint64(2) << 30);  // sparse: nothing is written
    } else if (kind == "public certificate") {
        made = writeFileBytes(path, pem(m_key));
    }
    return made ? path : QString();
}

void CliTest::certificateFilesOfEveryKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("checking");  // --conferir; else signing one code
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    // No password anywhere and no terminal: a password asked for ends the run with 2.
    QTest::newRow("unknown key algorithm") << "unknown key algorithm" << true << 3 << "algoritmo que o OpenSSL não conhece";
    QTest::newRow("PEM, authority first") << "PEM, authority first" << true << 0
                                          << "Nota: O arquivo tem 2 certificados; foi usado o de SOFTWARE HOUSE";
    QTest::newRow("PEM, two companies, neither the software house")
        << "PEM, two companies" << true << 3 << "Não é possível saber qual usar";
    QTest::newRow("PKCS #7, DER") << "PKCS #7, DER" << true << 0 << "Confere";
    QTest::newRow("PKCS #7, PEM, another company first") << "PKCS #7, PEM" << true << 0 << "o que tem o CNPJ da software house";
    QTest::newRow("empty") << "empty" << true << 3 << "vazio";
    QTest::newRow("2 GB") << "2 GB" << true << 3 << "grande demais";
    QTest::newRow("signing with a public certificate") << "public certificate" << false << 3 << "sem a chave privada";
    QTest::newRow("signing with a PKCS #7") << "PKCS #7, DER" << false << 3 << "use o arquivo .pfx / .p12";
    QTest::newRow("signing with an empty file") << "empty" << false << 3 << "vazio";
}

void CliTest::certificateFilesOfEveryKind()
{
    QFETCH(QString, kind);
    QFETCH(bool, checking);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    const QString file = certificateFileOfKind(kind);
    QVERIFY2(!file.isEmpty(), qPrintable(kind));
    QStringList arguments = oneCodeArguments(file);
    if (checking) {
        const std::optional<QByteArray> signature =
            runOpenssl({"dgst", "-sha256", "-sign", m_key.keyPem}, (softwareHouse + taxpayer).toLatin1());
        QVERIFY(signature);
        arguments << "--conferir" << QString::fromLatin1(signature->toBase64());
    }
    const CliRun result = run(arguments, {}, false);
    const QString words = QString::fromUtf8(result.out + result.err);
    QVERIFY2(result.exitCode == exitCode, qPrintable(QString::number(result.exitCode) + u' ' + words));
    QVERIFY2(words.contains(said), qPrintable(words));
    QVERIFY2(!words.contains(QStringLiteral("não há terminal para pedir a senha")), qPrintable(words));
}

void CliTest::listRowOfTheSoftwareHouseIsNeverSwapped()
{
    // Row 2's code is the one of row 3, whose taxpayer is the software house itself: the two
    // CNPJs of that code are the same, and nothing was swapped.
    const std::optional<QByteArray> ownCode =
        runOpenssl({"dgst", "-sha256", "-sign", m_key.keyPem}, (softwareHouse + softwareHouse).toLatin1());
    QVERIFY(ownCode);
    const QString input = QDir(m_work.path()).filePath("propria.csv");
    QVERIFY(writeFileBytes(input, "Razão Social;CNPJ do Contribuinte;Código de Vinculação\r\nCliente;" + taxpayer.toLatin1()
                                      + ';' + ownCode->toBase64() + "\r\nA própria;" + softwareHouse.toLatin1() + ';'
                                      + ownCode->toBase64() + "\r\n"));
    const QString checked = QDir(m_work.path()).filePath("propria-conferida.csv");
    QFile::remove(checked);
    const CliRun result = runCli({"--software-house", softwareHouse, "--certificado", m_key.certPem, "--entrada", input,
                                  "--saida", checked, "--conferir-lista"},
                                 environmentWithPassword(QString()));
    QVERIFY2(result.exitCode == 6, result.err.constData());
    const QStringList out = QString::fromUtf8(readFileBytes(checked).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(out.size(), 3);
    QVERIFY2(out.at(1).contains(QStringLiteral("outro contribuinte: 12.345.678/0001-95 (linha 3 da lista)")),
             qPrintable(out.at(1)));
    for (const int row : {1, 2})
        QVERIFY2(!out.at(row).contains(QStringLiteral("ordem trocada")), qPrintable(out.at(row)));
}

void CliTest::checkingSaysWhatSigningRefuses_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("taxpayerCnpj");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    const auto sign = [this](const QStringList &how, const QByteArray &bytes) {
        const std::optional<QByteArray> signature = runOpenssl(how + QStringList{m_key.keyPem}, bytes);
        return signature ? QString::fromLatin1(signature->toBase64()) : QString();
    };
    const QStringList dgst{"dgst", "-sha256", "-sign"};
    const QByteArray right = (softwareHouse + taxpayer).toLatin1();
    const QString rightCode = sign(dgst, right);
    QString oneTypo = rightCode;
    oneTypo[100] = oneTypo.at(100) == u'A' ? u'B' : u'A';
    // The right SHA-256 DigestInfo without its NULL parameters, signed as it is.
    const QByteArray noParameters = QByteArray::fromHex("302f300b0609608648016503040201" "0420")
                                    + QCryptographicHash::hash(right, QCryptographicHash::Sha256);
    QTest::newRow("taxpayer is the software house")
        << m_key.certPem << softwareHouse << sign(dgst, (softwareHouse + softwareHouse).toLatin1()) << 4
        << "própria software house";
    QTest::newRow("one character changed, PKCS #12 at hand")
        << m_certificate << taxpayer << oneTypo << 6
        << QStringLiteral("tem '%1' na posição 101, onde este tem '%2'").arg(rightCode.at(100), oneTypo.at(100));
    QTest::newRow("one character changed, public certificate")
        << m_key.certPem << taxpayer << oneTypo << 6 << "outro certificado, ou alterado depois de feito";
    QTest::newRow("DigestInfo without NULL parameters")
        << m_key.certPem << taxpayer
        << sign({"pkeyutl", "-sign", "-pkeyopt", "rsa_padding_mode:pkcs1", "-inkey"}, noParameters) << 6
        << "deixados de fora";
}

void CliTest::checkingSaysWhatSigningRefuses()
{
    QFETCH(QString, certificate);
    QFETCH(QString, taxpayerCnpj);
    QFETCH(QString, code);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QVERIFY(!code.isEmpty());
    const CliRun result = run(oneCodeArguments(certificate, taxpayerCnpj) + QStringList{"--conferir", code});
    const QString out = QString::fromUtf8(result.out + result.err);
    QVERIFY2(result.exitCode == exitCode, qPrintable(out));
    QVERIFY2(out.contains(said), qPrintable(out));
    QVERIFY2(!out.contains(QLatin1String("Confere:")), qPrintable(out));
}

void CliTest::helpAndVersion()
{
    const CliRun help = run({"--ajuda"});
    QCOMPARE(help.exitCode, 0);
    for (const char *part : {"--software-house", "--senha-stdin", "GERADOR_VINCULACAO_SENHA", "130", "--conferir", "  6  "})
        QVERIFY2(help.out.contains(part), part);
    const CliRun version = run({"--version"});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("gerador-vinculacao-cli "));
}

void CliTest::fifoWhereACertificateIsExpected_data()
{
    QTest::addColumn<QStringList>("arguments");  // %1: the FIFO, %2: a list, %3: an output

    const QStringList checking{"--software-house", softwareHouse, "--certificado", "%1"};
    QTest::newRow("checking one code") << checking + QStringList{"--contribuinte", taxpayer, "--conferir", "YWJj"};
    QTest::newRow("checking a list") << checking + QStringList{"--entrada", "%2", "--saida", "%3", "--conferir-lista"};
    QTest::newRow("signing one code") << oneCodeArguments("%1");
    QTest::newRow("signing a list") << checking + QStringList{"--entrada", "%2", "--saida", "%3"};
}

// Opening a FIFO waits for a writer that never comes: the program must answer at once,
// without opening it.
void CliTest::fifoWhereACertificateIsExpected()
{
    QFETCH(QStringList, arguments);

    QTemporaryDir dir;
    const QString fifo = QDir(dir.path()).filePath("certificado.pem");
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString list = writeList("para-fifo.csv", 1);
    for (QString &argument : arguments)
        argument = argument.replace("%1", fifo).replace("%2", list).replace("%3", QDir(dir.path()).filePath("saida.csv"));
    QProcess process;
    process.setProcessEnvironment(environmentWithPassword(password));
    process.start(GV_CLI_PROGRAM, arguments);
    process.closeWriteChannel();
    const bool answered = process.waitForFinished(15000);
    if (!answered) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(answered, "the program waits on the FIFO");
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 3, qPrintable(err));
    QVERIFY2(err.contains("não é um arquivo comum"), qPrintable(err));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void CliTest::outputToAReaderThatHasGone_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("one code") << oneCodeArguments(m_certificate);
    QTest::newRow("the help") << QStringList{"--ajuda"};
    QTest::newRow("a code checked") << oneCodeArguments(m_key.certPem) + QStringList{"--conferir", "YWJj"};
}

// `| true`, `| head -c 0`: the reader closed its end before the program wrote. The program
// runs with SIGPIPE as a shell leaves it (default), and its standard error is a terminal.
void CliTest::outputToAReaderThatHasGone()
{
    QFETCH(QStringList, arguments);

    int toReader[2];
    QVERIFY(::pipe(toReader) == 0);
    ::close(toReader[0]);
    std::vector<QByteArray> copies{GV_CLI_PROGRAM};
    for (const QString &argument : arguments)
        copies.push_back(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    qputenv(qPrintable(passwordVariable), password.toUtf8());
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(toReader[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    qunsetenv(qPrintable(passwordVariable));
    ::close(toReader[1]);
    QVERIFY(pid > 0);
    QByteArray shown;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(terminal, buffer, sizeof buffer)) > 0)
        shown.append(buffer, got);
    ::close(terminal);
    int status = 0;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("killed by signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 5);
    QVERIFY2(QString::fromUtf8(shown).contains("quem lia a saída já a fechou"), shown.constData());
}

void CliTest::outputThatAppearedDuringTheRun_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("kept without --substituir") << false << 5;
    QTest::newRow("replaced with --substituir") << true << 0;
}

// Another run writes the same output while this one reads its list: the list comes through
// a FIFO, so the test decides when the output appears, after the program has looked at it.
void CliTest::outputThatAppearedDuringTheRun()
{
    QFETCH(bool, replace);
    QFETCH(int, exitCode);

    QTemporaryDir dir;
    const QString fifo = QDir(dir.path()).filePath("lista.fifo");
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString output = QDir(dir.path()).filePath("saida.csv");
    QStringList arguments = listArguments(fifo, output);
    if (replace)
        arguments << "--substituir";
    QProcess *process = start(arguments, environmentWithPassword(password));
    QVERIFY(process->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(process->processId(), fifo), 30000);
    const QByteArray othersRows = "CNPJ;Código de Vinculação;Situação\r\nde outra execução\r\n";
    QVERIFY(writeFileBytes(output, othersRows));
    QVERIFY(writeFileBytes(fifo, "CNPJ\r\n" + taxpayer.toLatin1() + "\r\n"));
    QVERIFY(process->waitForFinished(60000));
    const QString err = QString::fromUtf8(process->readAllStandardError());
    QVERIFY2(process->exitCode() == exitCode, qPrintable(err));
    if (replace) {
        QVERIFY2(readFileBytes(output).contains(";ok"), readFileBytes(output).constData());
    } else {
        QVERIFY2(err.contains("apareceu durante a execução") && !err.contains("Gravado"), qPrintable(err));
        QCOMPARE(readFileBytes(output), othersRows);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"saida.csv"}));
}

void CliTest::listColumnsChosen_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("row");  // %1: the row's number, %2: its taxpayer's CNPJ, %3: the software house's
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("taxpayerColumn");
    QTest::addColumn<QString>("said");

    QTest::newRow("the software house's column before the taxpayer's")
        << "CNPJ Software House;CNPJ;Nome" << "%3;%2;Cliente %1" << QStringList() << 0 << 1
        << QStringLiteral("Coluna do CNPJ do contribuinte: “CNPJ” (coluna 2).");
    // Its own output, with "Código de Vinculação" added, must pass its own check.
    QTest::newRow("a customer's number named Código") << "Código;CNPJ do Contribuinte;Nome" << "%1;%2;Cliente %1"
                                                        << QStringList() << 0 << 1 << QStringLiteral("(coluna 2)");
    QTest::newRow("two columns that could be the taxpayer's")
        << "CNPJ Matriz;CNPJ Filial" << "%2;%2" << QStringList() << 2 << -1
        << QStringLiteral("Mais de uma coluna pode ser a do CNPJ do contribuinte: “CNPJ Matriz” (coluna 1), "
                          "“CNPJ Filial” (coluna 2). Indique qual com --coluna-cnpj NOME.");
    QTest::newRow("the taxpayer's column named") << "CNPJ Matriz;CNPJ Filial" << "11222333000181;%2"
                                                 << QStringList{"--coluna-cnpj", "CNPJ Filial"} << 0 << 1
                                                 << QStringLiteral("indicada com --coluna-cnpj");
}

// Signs a list, then checks the program's own output with --conferir-lista: every code made
// for the taxpayer of the column chosen, and every one of them confirmed.
void CliTest::listColumnsChosen()
{
    QFETCH(QString, header);
    QFETCH(QString, row);
    QFETCH(QStringList, extraArguments);
    QFETCH(int, exitCode);
    QFETCH(int, taxpayerColumn);
    QFETCH(QString, said);

    QTemporaryDir dir;
    const QString input = QDir(dir.path()).filePath("colunas.csv");
    const QString output = QDir(dir.path()).filePath("saida.csv");
    QString text = header + "\r\n";
    const int rows = 4;
    for (int i = 0; i < rows; ++i)
        text += QString(row)
                    .replace("%1", QString::number(i))
                    .replace("%2", withCheckDigits(QString::number(100000000000LL + i)))
                    .replace("%3", softwareHouse)
                + "\r\n";
    QVERIFY(writeFileBytes(input, text.toUtf8()));
    const CliRun signing = run(listArguments(input, output) + extraArguments);
    const QString err = QString::fromUtf8(signing.err);
    QVERIFY2(signing.exitCode == exitCode, qPrintable(err));
    QVERIFY2(err.contains(said), qPrintable(err));
    if (exitCode != 0) {
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"colunas.csv"});
        return;
    }
    const QStringList lines = QString::fromUtf8(readFileBytes(output).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), rows + 1);
    const int codeColumn = header.count(u';') + 1;
    for (int i = 1; i <= rows; ++i) {
        const QStringList fields = lines.at(i).split(u';');
        const QString taxpayerCnpj = withCheckDigits(QString::number(100000000000LL + i - 1));
        QCOMPARE(fields.at(taxpayerColumn), taxpayerCnpj);
        QVERIFY2(verifyBindingCode(fields.at(codeColumn), (softwareHouse + taxpayerCnpj).toLatin1(), m_key.certPem)
                     .verified,
                 qPrintable(lines.at(i)));
    }

    const QString checked = QDir(dir.path()).filePath("conferida.csv");
    const QStringList checkArguments{"--software-house", softwareHouse, "--certificado", m_key.certPem,
                                     "--entrada", output, "--saida", checked, "--conferir-lista"};
    const CliRun checking = runCli(checkArguments + extraArguments, environmentWithPassword(QString()));
    QVERIFY2(checking.exitCode == 0, checking.err.constData());
    QVERIFY2(QString::fromUtf8(checking.err).contains(QStringLiteral("Coluna do código: “Código de Vinculação”")),
             checking.err.constData());
    QVERIFY2(checking.err.contains(QStringLiteral("%1 códigos conferem, 0 não conferem").arg(rows).toUtf8()),
             checking.err.constData());
}

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
