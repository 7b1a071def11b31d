/*
 * Runs the command line inside the test process, from the list of arguments to the exit status and
 * the two output texts, and checks the codes it makes with openssl. A case builds its arguments,
 * mostly with oneCodeArguments() or listArguments(), and gives them to run(), which sets or
 * removes the password, catches the process's own streams and returns a CliRun; cleanup() then
 * fails the case if anything was caught. initTestCase() makes the software house's key and
 * certificate that the cases share. Cases also share the folder m_work, and a run refuses an
 * output that exists, so a case removes its output first or writes to a folder of its own.
 */
#include "certificate_factory.h"
#include "cfe_factory.h"
#include "check_digits.h"
#include "cli/command_line.h"
#include "cli/output.h"
#include "cli/run.h"
#include "cli_fixture.h"
#include "file_bytes.h"
#include "openssl_verifier.h"
#include "program_setup/program_setup.h"
#include "tool_procedure/binding_code.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <limits>
#include <utility>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// The command line's runs that need no process of their own (no terminal, signal, standard
// input, device to write to or FIFO): Cli::run in this process, its output in buffers, as
// the program's main() makes it. tst_cli runs the others as a user runs the program.

namespace {

// What one run left behind. The status starts at -1, which no case expects.
struct CliRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class CliRunTest : public QObject
{
    Q_OBJECT

private slots:
    // Makes the shared key and PKCS #12 file before the first data function, since some rows
    // already sign with m_key.
    void initTestCase();
    // QtTest calls this after each data row, so a leak is reported against the row that caused it.
    void cleanup();
    void oneCodeEqualsTheWindowsCode();
    void exitStatuses_data();
    void exitStatuses();
    void listGetsACodePerRowInOrder();
    void listRemovesOnlyWhatKilledRunsLeftBesideIt();
    void listThatCannotBeReadWritesNothing_data();
    void listThatCannotBeReadWritesNothing();
    void listRowOfTheCertificatesOwnCompanyIsRefused();
    void listRowsWithWrongCheckDigits_data();
    void listRowsWithWrongCheckDigits();
    void checkingAList();
    void listOfOneRowSaidInTheSingular();
    void certificateFilesOfEveryKind_data();
    void certificateFilesOfEveryKind();
    void listRowOfTheSoftwareHouseIsNeverSwapped();
    void checkingSaysWhatSigningRefuses_data();
    void checkingSaysWhatSigningRefuses();
    void helpAndVersion();
    void listColumnsChosen_data();
    void listColumnsChosen();
    void alphanumericCnpjsGetNoCode_data();
    void alphanumericCnpjsGetNoCode();
    void listRowOfAnAlphanumericTaxpayerIsRefused();
    void codeOfAnAlphanumericPairIsChecked();
    void certificateOfAnAlphanumericCompany();
    void sealCertificateSignsAsAnECnpj_data();
    void sealCertificateSignsAsAnECnpj();
    void cnpjOfOneRepeatedDigit_data();
    void cnpjOfOneRepeatedDigit();
    void oneColumnForTheCnpjAndTheCode_data();
    void oneColumnForTheCnpjAndTheCode();
    void outputThatIsAFileTheRunReads_data();
    void outputThatIsAFileTheRunReads();
    void cfeReportCellsAreNeverFormulas_data();
    void cfeReportCellsAreNeverFormulas();
    void listCellsStayAsTheyCame();

private:
    // The password defaults to being there. A case passes false where the run must manage without
    // one, as when it checks with a public certificate or refuses before opening the certificate.
    CliRun run(const QStringList &arguments, bool passwordInEnvironment = true);
    QStringList oneCodeArguments(const QString &certificate, const QString &taxpayerCnpj = taxpayer) const;
    QStringList listArguments(const QString &input, const QString &output) const;
    QString writeList(const QString &name, int rows);
    // Returns the path of the file made, or an empty string when a step failed or the kind is
    // unknown.
    QString certificateFileOfKind(const QString &kind);
    QString signedByTheSoftwareHouse(const QString &taxpayerCnpj) const;

    QTemporaryDir m_work;
    // The software house's key pair: its PEM certificate serves to check, and its private key to
    // sign codes outside the program.
    CertificateKey m_key;
    QString m_certificate;  // the software house's
    QByteArray m_aroundTheOutput;  // what runs wrote to the process's own streams
    QTemporaryDir m_kinds;           // the certificates certificateFileOfKind() builds on
    // Made at the first call of certificateFileOfKind() and then reused, as is m_otherCompany.
    CertificateKey m_authority;
    CertificateKey m_otherCompany;
};

// The cases compare Portuguese sentences, some of which may come from Qt itself, so the language
// is set before the first run.
void CliRunTest::initTestCase()
{
    // Qt's own words (the option parser's) in Portuguese, as the program says them.
    ProgramSetup::usePortuguese(*QCoreApplication::instance());
    QVERIFY(m_work.isValid());
    QVERIFY(makeCompanyCertificate(m_work.path(), "SOFTWARE HOUSE", softwareHouse, m_key, m_certificate));
}

// Every word of a run goes through the output it is given: nothing on the process's own.
void CliRunTest::cleanup()
{
    // Takes the text and empties the member at once, so that a failure is not repeated in the
    // cases that follow.
    const QByteArray around = std::exchange(m_aroundTheOutput, {});
    QVERIFY2(around.isEmpty(), around.constData());
}

// The password in the environment, or none at all: a run that asked for it on the terminal
// would fail the case (the terminal is no part of these runs). Meanwhile the process's
// standard output and error go to a file of their own, to catch what goes around the output.
CliRun CliRunTest::run(const QStringList &arguments, bool passwordInEnvironment)
{
    // The variable is set or removed on every run, so neither an earlier case nor the environment
    // of whoever runs the tests decides whether a password is found.
    if (passwordInEnvironment)
        qputenv(qPrintable(passwordVariable), password.toUtf8());
    else
        qunsetenv(qPrintable(passwordVariable));
    QTemporaryFile around;
    if (!around.open())
        qFatal("no file for the process's streams");
    // What the test's own process still holds in its buffers is written out before the switch;
    // later it would land in the temporary file and be taken for a leak of the run.
    std::fflush(stdout);
    std::fflush(stderr);
    // Duplicates of the real streams, needed to put them back after the run. Each is closed
    // afterwards, or each run would leave two descriptors open.
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    ::dup2(around.handle(), STDOUT_FILENO);
    ::dup2(around.handle(), STDERR_FILENO);

    Cli::BufferOutput output;
    CliRun result;
    // The program's name goes first, as in argv, and the case's arguments follow it.
    result.exitCode = Cli::run(Cli::parseCommandLine(QStringList{QStringLiteral("gerador-vinculacao-cli")} + arguments),
                               output);

    // Flushed before the streams are put back: text printed through stdio during the run may still
    // be in the buffer, and would otherwise escape to the real output unseen.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    // Appended, because a case may run the program more than once and cleanup() looks just once,
    // at its end.
    m_aroundTheOutput += readFileBytes(around.fileName());
    result.out = output.output;
    result.err = output.error;
    // Removed again so that the password does not stay in the environment of the processes a case
    // starts next.
    qunsetenv(qPrintable(passwordVariable));
    return result;
}

// The arguments that sign one code. With --conferir and a code added, the same arguments check
// that code instead.
QStringList CliRunTest::oneCodeArguments(const QString &certificate, const QString &taxpayerCnpj) const
{
    return {"--software-house", softwareHouse, "--contribuinte", taxpayerCnpj, "--certificado", certificate};
}

// The arguments that sign a list with the PKCS #12 file, so run() has to provide its password.
// Checking cases write theirs out with the PEM certificate.
QStringList CliRunTest::listArguments(const QString &input, const QString &output) const
{
    return {"--software-house", softwareHouse, "--certificado", m_certificate, "--entrada", input, "--saida", output};
}

QString CliRunTest::writeList(const QString &name, int rows)
{
    return writeTaxpayerList(m_work.path(), name, rows);
}

void CliRunTest::oneCodeEqualsTheWindowsCode()
{
    // The CNPJ is given with its punctuation, while the check below is made over bare digits: the
    // program has to strip it before signing.
    const CliRun cli = run(oneCodeArguments(m_certificate, "11.222.333/0001-81"));
    QCOMPARE(cli.exitCode, 0);
    // One line and nothing else, so that a script can take standard output as the code.
    QVERIFY2(cli.out.endsWith('\n') && cli.out.count('\n') == 1, cli.out.constData());
    const QString code = QString::fromLatin1(cli.out.trimmed());
    // A signature by a 2048-bit key has 256 bytes, and Base64 writes 4 characters for each 3 bytes
    // begun: 86 groups, 344 characters.
    QCOMPARE(code.size(), 344);
    // The signed text is the two CNPJs joined without a separator, 14 + 14 = 28 characters, the
    // software house's first.
    const VerificationOutcome verdict = verifyBindingCode(code, (softwareHouse + taxpayer).toLatin1(), m_key.certPem);
    QVERIFY2(verdict.verified, qPrintable(verdict.details));

    // The window's way: the openssl tool, through the procedure.
    QTemporaryDir appDir;
    // The procedure needs the shipped OpenSSL configuration in the application's folder, so a
    // folder is prepared with it; the path is then given with its final slash.
    QVERIFY(installShippedOpensslConfig(appDir.path()));
    const ToolProcedure::BindingCodeOutcome window =
        ToolProcedure::generateBindingCode({softwareHouse, taxpayer, m_certificate, password}, appDir.path() + '/');
    QVERIFY2(window.succeeded(), qPrintable(window.details()));
    QCOMPARE(code, window->code);
}

// Here 2 is a usage error, 3 a certificate file that cannot be used, and 4 a certificate that was
// read but is refused or needs a warning accepted.
void CliRunTest::exitStatuses_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("certificate file missing") << "missing" << QStringList() << 3 << "não foi encontrado";
    // Said before any password is asked for: none is anywhere, and no terminal would give one.
    QTest::newRow("certificate file missing, no password anywhere")
        << "missing, no password" << QStringList() << 3 << "não foi encontrado";
    QTest::newRow("not a PKCS #12 file") << "junk" << QStringList() << 3 << "PKCS #12";
    // A code has to be signed by the software house. The message must give the CNPJ found in the
    // certificate, formatted.
    QTest::newRow("the taxpayer's own certificate") << "taxpayer-certificate" << QStringList() << 4
                                                    << "11.222.333/0001-81";
    QTest::newRow("another company's certificate, warnings not accepted")
        << "other-company" << QStringList() << 4 << "--aceitar-avisos";
    // The same certificate as in the row above. Accepting the warning turns 4 into 0, but the
    // warning is still written to standard error.
    QTest::newRow("another company's certificate, warnings accepted")
        << "other-company" << QStringList{"--aceitar-avisos"} << 0 << "Aviso: ";
    // With nothing given at all, the message names the first option that is missing.
    QTest::newRow("no options") << "no-options" << QStringList() << 2 << "falta --software-house";
    // The other usage cases are read in the process (tst_command_line); these two go
    // through the program itself: nothing given at all, and an output that the disk refuses.
    QTest::newRow("a list's output that is a device") << "list-to-device" << QStringList{"--substituir"} << 2
                                                      << "não é um arquivo comum";
}

void CliRunTest::exitStatuses()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, extraArguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // The scenarios below change what differs from a plain, right run; what they do not touch
    // stays right, so the status has a single cause.
    QString certificate = m_certificate;
    QString taxpayerCnpj = taxpayer;
    CertificateKey otherKey;
    // Matches both scenarios that begin so. They differ in the password alone, which is taken away
    // where run() is called.
    if (scenario.startsWith("missing")) {
        certificate = QDir(m_work.path()).filePath("nao-existe.p12");
    } else if (scenario == "junk") {
        certificate = QDir(m_work.path()).filePath("lixo.p12");
        // Not the start of any PKCS #12 structure, yet long enough not to be refused for being
        // empty.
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
        // Major 1 and minor 3 are the null device on Linux. Making a node takes privileges, so
        // without them the row is skipped, not failed.
        if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("a device node cannot be made here (not root)");
        // The row adds --substituir, so the refusal cannot be the one for an output that exists:
        // it has to be about the kind of file.
        arguments = listArguments(writeList("para-dispositivo.csv", 1), device) + extraArguments;
    }

    const CliRun result = run(arguments, scenario != "missing, no password");
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(result.err).contains(message), result.err.constData());
    // Where a run succeeds with the other company's certificate, the code has to verify with that
    // company's key, not with the software house's.
    if (exitCode == 0)
        QVERIFY(verifyBindingCode(QString::fromLatin1(result.out.trimmed()), (softwareHouse + taxpayer).toLatin1(),
                                  otherKey.certPem)
                    .verified);
    else
        QVERIFY2(result.out.isEmpty(), "standard output holds the code and nothing else");
}

// Beside the output: temporary files of runs killed while writing it (their locks name a
// process that is gone, or one whose number the system then gave this very run), that of a
// run still writing (its lock names a live process), and files of the user's named alike but
// without our lock. Only the killed runs' go, with their locks.
void CliRunTest::listRemovesOnlyWhatKilledRunsLeftBesideIt()
{
    // A folder of its own, because the case ends by comparing the whole list of files left in it.
    QTemporaryDir dir;
    const QDir folder(dir.path());
    const QString output = folder.filePath("saida.csv");
    // A lock as this process makes it, then naming another process (and its program).
    const auto lockNaming = [&](const QString &path, qint64 pid, const QByteArray &program) {
        // The lock is made by a real QLockFile and copied while held, so its layout is Qt's own.
        // The first line is the process number and the second the program's name; those are
        // replaced and the rest is kept. An empty program leaves this test's own name. A QVERIFY
        // that fails in here leaves the lambda alone, and the case goes on with the failure
        // recorded.
        const QString made = folder.filePath("modelo.lock");
        {
            QLockFile model(made);
            QVERIFY(model.tryLock(0));
            QFile copy(made);
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QList<QByteArray> lines = copy.readAll().split('\n');
            QVERIFY(lines.size() > 2);
            lines[0] = QByteArray::number(pid);
            if (!program.isEmpty())
                lines[1] = program;
            QVERIFY(writeFileBytes(path, lines.join('\n')));
        }
        // The model lock removes its file when the inner block ends. One left behind would show up
        // in the final list of files.
        QVERIFY(!QFile::exists(made));
    };
    QProcess liveRun;  // a process that goes on while the list runs
    // Two minutes outlast the run, so the process is alive when the program looks at its lock.
    liveRun.start("sleep", {"120"});
    QVERIFY(liveRun.waitForStarted());
    // Stops the process however the case ends: a QVERIFY that fails returns at once, and the lines
    // at the end would not be reached.
    const auto stopLiveRun = qScopeGuard([&] {
        liveRun.kill();
        liveRun.waitForFinished();
    });

    QVERIFY(writeFileBytes(folder.filePath("saida.csv.Ab12Cd"), "Nome;CNPJ;Código\r\n"));
    // The number is 2147483646, far above the highest process number Linux gives out, so no
    // process can have it.
    lockNaming(folder.filePath("saida.csv.Ab12Cd.gv-lock"), std::numeric_limits<qint32>::max() - 1, {});
    QVERIFY(writeFileBytes(folder.filePath("saida.csv.Ow56Np"), "Nome;CNPJ;Código\r\n"));
    // The lock names this very process, which is the one running the list, so the number alone
    // would say that its owner is alive. The program has to see that it holds no such lock itself.
    lockNaming(folder.filePath("saida.csv.Ow56Np.gv-lock"), QCoreApplication::applicationPid(), {});
    QVERIFY(writeFileBytes(folder.filePath("saida.csv.Xy34Zw"), "de uma execução viva"));
    // The name has to be right as well as the number: QLockFile takes a lock for abandoned when
    // the process with that number is another program.
    lockNaming(folder.filePath("saida.csv.Xy34Zw.gv-lock"), liveRun.processId(), "sleep");
    // Begins like the temporary files but has no lock beside it, so the program has no ground to
    // take it for its own.
    QVERIFY(writeFileBytes(folder.filePath("saida.csv.backup"), "do usuário"));
    // Its lock names a dead process too, but it belongs to the output outra.csv, and a run for
    // saida.csv must leave it alone.
    QVERIFY(writeFileBytes(folder.filePath("outra.csv.Ab12Cd"), "de outra saída"));
    lockNaming(folder.filePath("outra.csv.Ab12Cd.gv-lock"), std::numeric_limits<qint32>::max() - 1, {});

    const CliRun result = run(listArguments(writeList("poucos.csv", 2), output));
    QCOMPARE(result.exitCode, 0);
    // The two are those ending in Ab12Cd and Ow56Np, the dead process's and the one with this
    // run's number.
    QVERIFY2(QString::fromUtf8(result.err).contains("2 arquivo(s) temporário(s)"), result.err.constData());
    QStringList left = folder.entryList(QDir::Files);
    left.sort();
    // Sorted, so that the order of the folder does not matter. The new output is there, and the
    // live run's file still has its lock.
    QCOMPARE(left, QStringList({"outra.csv.Ab12Cd", "outra.csv.Ab12Cd.gv-lock", "saida.csv", "saida.csv.Xy34Zw",
                                "saida.csv.Xy34Zw.gv-lock", "saida.csv.backup"}));
}

// A list separated by commas with four kinds of row: a formatted CNPJ, an empty one, bare digits,
// and one of 13 digits. The output must keep the separator, the rows and their order.
void CliRunTest::listGetsACodePerRowInOrder()
{
    const QString input = QDir(m_work.path()).filePath("clientes.csv");
    QVERIFY(writeFileBytes(input, "Nome,CNPJ,Obs\n"
                             "Padaria \"Pão\",11.222.333/0001-81,primeira\n"
                             "Sem número,,segunda\n"
                             "Mercado,61099008000141,terceira\n"
                             "Curto,1234567890123,quarta\n"));
    const QString output = QDir(m_work.path()).filePath("clientes com códigos.csv");
    // The run would refuse an output that exists, so one left in the folder is removed first.
    QFile::remove(output);

    const CliRun result = run({"--software-house", softwareHouse, "--certificado", m_certificate, "--entrada", input,
                            "--saida", output});
    // Rows without a code make the status 1, but the file is still written, with the reason in
    // each such row.
    QCOMPARE(result.exitCode, 1);  // two rows have no usable CNPJ
    QVERIFY(result.out.isEmpty());

    const QByteArray written = readFileBytes(output);
    QVERIFY2(written.startsWith("\xEF\xBB\xBF"), "a byte-order mark, for spreadsheets");
    // The three bytes of the byte-order mark are skipped; otherwise they would stick to the first
    // header cell.
    const QStringList lines = QString::fromUtf8(written.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), "Nome,CNPJ,Obs,Código de Vinculação,Situação");
    const QStringList expectedOrder = {"primeira", "segunda", "terceira", "quarta"};
    // The taxpayer expected in each row, in the order of the input; an empty one marks a row that
    // must get no code.
    const QStringList taxpayers = {taxpayer, QString(), "61099008000141", QString()};
    for (int row = 0; row < 4; ++row) {
        // Splitting on commas works here because no cell of the input holds one and Base64 has
        // none in its alphabet. A status sentence might, so for refused rows the check asks only
        // that the cell is neither empty nor "ok".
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
    // The same command a second time, without --substituir: it has to end with 2 and leave the
    // bytes as they were.
    const CliRun again = run({"--software-house", softwareHouse, "--certificado", m_certificate, "--entrada", input,
                           "--saida", output});
    QCOMPARE(again.exitCode, 2);
    QCOMPARE(readFileBytes(output), before);
    // Even with --substituir the input cannot be the output, since the list would be lost to its
    // own result.
    const CliRun onItself = run({"--software-house", softwareHouse, "--certificado", m_certificate, "--entrada", input,
                              "--saida", input, "--substituir"});
    QCOMPARE(onItself.exitCode, 2);
}

void CliRunTest::listThatCannotBeReadWritesNothing_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty file") << QByteArray() << "vazio";
    // The text holds NUL bytes, so it is passed with its length, less the NUL that ends the
    // literal. Without a length the QByteArray would stop at the first one, after eight bytes.
    static const char pngStart[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10";
    QTest::newRow("not CSV at all") << QByteArray(pngStart, sizeof pngStart - 1) << "não";
    QTest::newRow("no CNPJ column") << QByteArray("Nome;Cidade\r\nPadaria;Santos\r\n") << "CNPJ";
    QTest::newRow("a header and no rows") << QByteArray("Nome;CNPJ\r\n") << "";
}

void CliRunTest::listThatCannotBeReadWritesNothing()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString inputPath = QDir(dir.path()).filePath("entrada.csv");
    QVERIFY(writeFileBytes(inputPath, input));
    const QString output = QDir(dir.path()).filePath("saida.csv");
    const CliRun result = run({"--software-house", softwareHouse, "--certificado", m_certificate, "--entrada", inputPath,
                            "--saida", output});
    // Whatever is wrong with the list, the status is 2, the same as for a usage error, and not the
    // 1 of a list with refused rows.
    QCOMPARE(result.exitCode, 2);
    const QString said = QString::fromUtf8(result.err);
    QVERIFY2(said.startsWith("Erro: ") && said.contains(message, Qt::CaseInsensitive), qPrintable(said));
    // Hidden files are listed too: neither an output nor a temporary file may be left beside the
    // input.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"entrada.csv"});
}

void CliRunTest::listRowOfTheCertificatesOwnCompanyIsRefused()
{
    // Another company's certificate, its warning accepted: the rows of other taxpayers are
    // signed, and the row whose taxpayer is the certificate's own company is refused.
    const QString ownCompany = QStringLiteral("61099008000141");
    CertificateKey otherKey;
    QString otherCertificate;
    // The certificate belongs to neither the software house nor the first row's taxpayer, so
    // accepting the warning lets the first row through. Accepting it must not reach the second
    // row.
    QVERIFY(makeCompanyCertificate(m_work.path(), "EMPRESA DO CERTIFICADO", ownCompany, otherKey, otherCertificate));
    const QString input = QDir(m_work.path()).filePath("propria.csv");
    QVERIFY(writeFileBytes(input, QStringLiteral("CNPJ\n%1\n%2\n").arg(taxpayer, ownCompany).toUtf8()));
    QTemporaryDir outputDir;
    const QString output = QDir(outputDir.path()).filePath("saida.csv");
    const CliRun result = run({"--software-house", softwareHouse, "--certificado", otherCertificate, "--entrada", input,
                               "--saida", output, "--aceitar-avisos"});
    // One row signed and one refused: 1, although the warnings were accepted.
    QCOMPARE(result.exitCode, 1);

    const QStringList lines = QString::fromUtf8(readFileBytes(output).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // The input has a single column, so the cells are the CNPJ, the code and the status, at 0, 1
    // and 2.
    const QStringList signedRow = lines.at(1).split(u';');
    QCOMPARE(signedRow.at(2), "ok");
    QVERIFY(verifyBindingCode(signedRow.at(1), (softwareHouse + taxpayer).toLatin1(), otherKey.certPem).verified);
    // Two separators in a row are the empty code cell, and the status that follows says why.
    QVERIFY2(lines.at(2).startsWith(ownCompany + ";;") && lines.at(2).contains("O certificado escolhido é do contribuinte"),
             qPrintable(lines.at(2)));
}

void CliRunTest::listRowsWithWrongCheckDigits_data()
{
    QTest::addColumn<bool>("acceptWarnings");
    QTest::newRow("warnings not accepted: no code, and the status says why") << false;
    QTest::newRow("warnings accepted: signed") << true;
}

void CliRunTest::listRowsWithWrongCheckDigits()
{
    QFETCH(bool, acceptWarnings);

    // The twelve digits get 41 as their check digits, giving 61099008000141. The wrong one then
    // ends in 99; the other branch takes 00 should the right digits ever be 99, so the two cannot
    // come out equal.
    const QString rightDigits = withCheckDigits("610990080001");
    const QString wrongDigits = rightDigits.left(12) + (rightDigits.endsWith("99") ? "00" : "99");
    const QString input = QDir(m_work.path()).filePath("digitos.csv");
    QVERIFY(writeFileBytes(input, QStringLiteral("CNPJ\n%1\n%2\n").arg(rightDigits, wrongDigits).toUtf8()));
    QTemporaryDir outputDir;
    const QString output = QDir(outputDir.path()).filePath("saida.csv");
    const CliRun result = run(listArguments(input, output) + (acceptWarnings ? QStringList{"--aceitar-avisos"}
                                                                             : QStringList()));
    // Accepting the warning makes it a full success, 0; otherwise one row has no code and the
    // status is 1.
    QCOMPARE(result.exitCode, acceptWarnings ? 0 : 1);

    const QStringList lines = QString::fromUtf8(readFileBytes(output).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(1).endsWith(";ok"), qPrintable(lines.at(1)));
    const QStringList wrongRow = lines.at(2).split(u';');
    if (!acceptWarnings) {
        // The status must name the option that would let the row through, because the user reads
        // it in the file, away from the terminal.
        QVERIFY2(lines.at(2).startsWith(wrongDigits + ";;") && lines.at(2).contains("dígitos verificadores")
                     && lines.at(2).contains("--aceitar-avisos"),
                 qPrintable(lines.at(2)));
        return;
    }
    QCOMPARE(wrongRow.at(2), "ok");
    // The code is made over the wrong digits as they were written: they are not corrected on the
    // way.
    QVERIFY(verifyBindingCode(wrongRow.at(1), (softwareHouse + wrongDigits).toLatin1(), m_key.certPem).verified);
}

// Signs five rows, spoils the codes of rows 2 and 4 in the file, and has the program check the
// result. Index 0 of the lines is the header, so a row's number is its index, and its line in the
// file is one more.
void CliRunTest::checkingAList()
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
    // The same key signs the same pair in the opposite order, so the signature is genuine and only
    // the order is wrong.
    const std::optional<QByteArray> swapped =
        runOpenssl({"dgst", "-sha256", "-sign", m_key.keyPem}, (second.at(1) + softwareHouse).toLatin1());
    QVERIFY(swapped);
    second[3] = QString::fromLatin1(swapped->toBase64());
    fourth[3] = fifth.at(3);  // the next row's code
    lines[2] = second.join(u';');
    lines[4] = fourth.join(u';');
    // Written back without the byte-order mark that the program had put there, so the check also
    // has to read a list that lacks one.
    QVERIFY(writeFileBytes(made, lines.join("\r\n").toUtf8() + "\r\n"));

    const QString checked = QDir(m_work.path()).filePath("conferência.csv");
    QFile::remove(checked);
    // Checked with the public certificate and without a password: the private key plays no part
    // here.
    const CliRun result = run({"--software-house", softwareHouse, "--certificado", m_key.certPem, "--entrada", made,
                                  "--saida", checked, "--conferir-lista"}, false);
    QVERIFY2(result.exitCode == 6, result.err.constData());
    const QStringList out = QString::fromUtf8(readFileBytes(checked).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(out.size(), 6);
    QVERIFY(out.at(0).endsWith(";Conferência"));
    // The rows left alone must still be confirmed. With the two spoilt ones they make the
    // summary's 3 and 2, and a single wrong code is enough for status 6.
    for (const int row : {1, 3, 5})
        QVERIFY2(out.at(row).endsWith(";confere"), qPrintable(out.at(row)));
    QVERIFY2(out.at(2).contains("ordem trocada"), qPrintable(out.at(2)));
    QVERIFY2(out.at(4).contains(QStringLiteral("linha 6 da lista")), qPrintable(out.at(4)));
    QVERIFY2(result.err.contains("3 códigos conferem, 2 não conferem"), result.err.constData());
}

// A list of one row: its summaries in the singular, signing and checking.
void CliRunTest::listOfOneRowSaidInTheSingular()
{
    const QString input = writeList("uma linha.csv", 1);
    const QString made = QDir(m_work.path()).filePath("uma linha com código.csv");
    QFile::remove(made);
    const CliRun signing = run(listArguments(input, made));
    QVERIFY2(signing.exitCode == 0, signing.err.constData());
    QVERIFY2(signing.err.contains("1 linha: 1 código gerado e conferido, 0 sem código."), signing.err.constData());
    const QString checked = QDir(m_work.path()).filePath("uma linha conferida.csv");
    QFile::remove(checked);
    const CliRun checking = run({"--software-house", softwareHouse, "--certificado", m_key.certPem, "--entrada", made,
                                 "--saida", checked, "--conferir-lista"},
                                false);
    QVERIFY2(checking.exitCode == 0, checking.err.constData());
    QVERIFY2(checking.err.contains("1 linha: 1 código confere, 0 não conferem."), checking.err.constData());
}

// A file given as --certificado, made as the row names it: "" when it could not be made.
QString CliRunTest::certificateFileOfKind(const QString &kind)
{
    const QDir dir(m_work.path());
    // The kind becomes the name, with hyphens for spaces: "PKCS #7, DER" gives
    // "tipo-PKCS-#7,-DER". Two rows may ask for the same kind, and the file is then written again.
    const QString path = dir.filePath(QStringLiteral("tipo-") + QString(kind).replace(u' ', u'-'));
    const auto pem = [](const CertificateKey &key) { return readFileBytes(key.certPem); };
    // Joins the PEM certificates in the order given and has openssl wrap them, without a
    // revocation list, as a PKCS #7 that holds certificates only. The joined text stays beside it
    // under the suffix .cadeia.
    const auto pkcs7 = [&](const QStringList &pems, bool der) {
        const QString chain = path + QStringLiteral(".cadeia");
        QByteArray text;
        for (const QString &one : pems)
            text += readFileBytes(one);
        return writeFileBytes(chain, text)
            && runOpenssl({"crl2pkcs7", "-nocrl", "-certfile", chain, "-outform", der ? "DER" : "PEM", "-out", path});
    };
    // Made once for every kind, in a folder of their own that no other case writes to.
    if (!m_authority.isValid())
        m_authority = makeKey(m_kinds.path(), QStringLiteral("autoridade"), 2048);
    // This other company is the taxpayer of the pair being checked, so picking its certificate by
    // mistake would be noticed.
    if (!m_otherCompany.isValid())
        m_otherCompany = makeCompanyCertificate(m_kinds.path(), QStringLiteral("OUTRA"), taxpayer);
    const CertificateKey &authority = m_authority;
    const CertificateKey &otherCompany = m_otherCompany;
    if (!authority.isValid() || !otherCompany.isValid())
        return {};
    bool made = false;
    if (kind == "unknown key algorithm") {
        // The rsaEncryption OID's last byte changed: a key no provider decodes.
        const std::optional<QByteArray> der = runOpenssl({"x509", "-in", m_key.certPem, "-outform", "DER"});
        // One byte is exchanged for another, so the lengths written in the DER stay right and the
        // certificate can still be taken apart. The identifier of the signature algorithm ends in
        // another byte and is not matched. The contains() before it makes sure that there was
        // something to change.
        const QByteArray oid = QByteArray::fromHex("2a864886f70d010101");
        made = der && der->contains(oid)
            && writeFileBytes(path, QByteArray(*der).replace(oid, QByteArray::fromHex("2a864886f70d01017f")));
    } else if (kind == "PEM, authority first") {
        made = writeFileBytes(path, pem(authority) + pem(m_key));
    } else if (kind == "PEM, two companies") {
        // One certificate is the taxpayer's and one a third company's. Neither has the software
        // house's CNPJ, so nothing tells which was meant.
        made = writeFileBytes(path, pem(otherCompany) + readFileBytes(
                                                            makeCompanyCertificate(m_work.path(), QStringLiteral("TERCEIRA"),
                                                                                   withCheckDigits("610990080001"))
                                                                .certPem));
    } else if (kind == "PKCS #7, DER") {
        made = pkcs7({authority.certPem, m_key.certPem}, true);
    } else if (kind == "PKCS #7, PEM") {
        // The other company comes first, so a program that took the first certificate would check
        // with the wrong key.
        made = pkcs7({otherCompany.certPem, m_key.certPem}, false);
    } else if (kind == "empty") {
        made = writeFileBytes(path, {});
    } else if (kind == "2 GB") {
        // The size is 2,147,483,648 bytes, one more than a 32-bit signed integer holds, hence the
        // qint64 in the shift.
        QFile file(path);
        made = file.open(QIODevice::WriteOnly) && file.resize(qint64(2) << 30);  // sparse: nothing is written
    } else if (kind == "public certificate") {
        made = writeFileBytes(path, pem(m_key));
    }
    return made ? path : QString();
}

// Checking accepts files that hold certificates alone, while signing needs a private key: the same
// PKCS #7 in DER ends with 0 in one row and with 3 in another.
void CliRunTest::certificateFilesOfEveryKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("checking");  // --conferir; else signing one code
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    // No password anywhere and no terminal: a password asked for ends the run with 2.
    QTest::newRow("unknown key algorithm") << "unknown key algorithm" << true << 3 << "algoritmo que o OpenSSL não conhece";
    // Of the two certificates the authority's comes first. The run must pick the other and tell
    // the user which one it used.
    QTest::newRow("PEM, authority first") << "PEM, authority first" << true << 0
                                          << "Nota: O arquivo tem 2 certificados; foi usado o de SOFTWARE HOUSE";
    QTest::newRow("PEM, two companies, neither the software house")
        << "PEM, two companies" << true << 3 << "Não é possível saber qual usar";
    // The authority comes first in this container too, so a plain "Confere" means that the
    // company's certificate was found behind it.
    QTest::newRow("PKCS #7, DER") << "PKCS #7, DER" << true << 0 << "Confere";
    QTest::newRow("PKCS #7, PEM, another company first") << "PKCS #7, PEM" << true << 0 << "o que tem o CNPJ da software house";
    QTest::newRow("empty") << "empty" << true << 3 << "vazio";
    QTest::newRow("2 GB") << "2 GB" << true << 3 << "grande demais";
    // The certificate is the right company's. The reason given has to be the missing private key,
    // not the company.
    QTest::newRow("signing with a public certificate") << "public certificate" << false << 3 << "sem a chave privada";
    // The message must also say which file to use instead, as the container has the right
    // certificate and still cannot sign.
    QTest::newRow("signing with a PKCS #7") << "PKCS #7, DER" << false << 3 << "use o arquivo .pfx / .p12";
    QTest::newRow("signing with an empty file") << "empty" << false << 3 << "vazio";
}

void CliRunTest::certificateFilesOfEveryKind()
{
    QFETCH(QString, kind);
    QFETCH(bool, checking);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    const QString file = certificateFileOfKind(kind);
    QVERIFY2(!file.isEmpty(), qPrintable(kind));
    QStringList arguments = oneCodeArguments(file);
    if (checking) {
        // The code is right for the software house's key, so where 0 is expected the status also
        // proves that the program chose that certificate among those in the file.
        const std::optional<QByteArray> signature =
            runOpenssl({"dgst", "-sha256", "-sign", m_key.keyPem}, (softwareHouse + taxpayer).toLatin1());
        QVERIFY(signature);
        arguments << "--conferir" << QString::fromLatin1(signature->toBase64());
    }
    const CliRun result = run(arguments, false);
    const QString words = QString::fromUtf8(result.out + result.err);
    // The status is put before the words so that a failure shows both at once.
    QVERIFY2(result.exitCode == exitCode, qPrintable(QString::number(result.exitCode) + u' ' + words));
    QVERIFY2(words.contains(said), qPrintable(words));
    // A file that cannot serve has to be refused for what it is, before the question of a password
    // comes up.
    QVERIFY2(!words.contains(QStringLiteral("não há terminal para pedir a senha")), qPrintable(words));
}

void CliRunTest::listRowOfTheSoftwareHouseIsNeverSwapped()
{
    // Row 2's code is the one of row 3, whose taxpayer is the software house itself: the two
    // CNPJs of that code are the same, and nothing was swapped.
    const std::optional<QByteArray> ownCode =
        runOpenssl({"dgst", "-sha256", "-sign", m_key.keyPem}, (softwareHouse + softwareHouse).toLatin1());
    // Swapping two equal CNPJs gives the same 28 characters, so this signature fits both orders,
    // and a test for swapped order has to leave it out.
    QVERIFY(ownCode);
    const QString input = QDir(m_work.path()).filePath("propria.csv");
    // Both rows carry the same code. It is right in the second, whose taxpayer is the software
    // house, and wrong in the first.
    QVERIFY(writeFileBytes(input, "Razão Social;CNPJ do Contribuinte;Código de Vinculação\r\nCliente;" + taxpayer.toLatin1()
                                      + ';' + ownCode->toBase64() + "\r\nA própria;" + softwareHouse.toLatin1() + ';'
                                      + ownCode->toBase64() + "\r\n"));
    const QString checked = QDir(m_work.path()).filePath("propria-conferida.csv");
    QFile::remove(checked);
    const CliRun result = run({"--software-house", softwareHouse, "--certificado", m_key.certPem, "--entrada", input,
                                  "--saida", checked, "--conferir-lista"}, false);
    QVERIFY2(result.exitCode == 6, result.err.constData());
    const QStringList out = QString::fromUtf8(readFileBytes(checked).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(out.size(), 3);
    QVERIFY2(out.at(1).contains(QStringLiteral("outro contribuinte: 12.345.678/0001-95 (linha 3 da lista)")),
             qPrintable(out.at(1)));
    for (const int row : {1, 2})
        QVERIFY2(!out.at(row).contains(QStringLiteral("ordem trocada")), qPrintable(out.at(row)));
}

void CliRunTest::checkingSaysWhatSigningRefuses_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("taxpayerCnpj");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    // The path of the key is added last, so the options given must end with the one that takes it:
    // -sign for dgst, -inkey for pkeyutl.
    const auto sign = [this](const QStringList &how, const QByteArray &bytes) {
        const std::optional<QByteArray> signature = runOpenssl(how + QStringList{m_key.keyPem}, bytes);
        return signature ? QString::fromLatin1(signature->toBase64()) : QString();
    };
    const QStringList dgst{"dgst", "-sha256", "-sign"};
    const QByteArray right = (softwareHouse + taxpayer).toLatin1();
    const QString rightCode = sign(dgst, right);
    QString oneTypo = rightCode;
    // A is exchanged for B and anything else for A, so the character is sure to change and to stay
    // within the Base64 alphabet: the length and the form of the code are still right.
    oneTypo[100] = oneTypo.at(100) == u'A' ? u'B' : u'A';
    // The right SHA-256 DigestInfo without its NULL parameters, signed as it is.
    const QByteArray noParameters = QByteArray::fromHex("302f300b0609608648016503040201" "0420")
                                    + QCryptographicHash::hash(right, QCryptographicHash::Sha256);
    // The signature is genuine, and yet the answer is 4, because a pair of the software house with
    // itself is refused whatever its code.
    QTest::newRow("taxpayer is the software house")
        << m_key.certPem << softwareHouse << sign(dgst, (softwareHouse + softwareHouse).toLatin1()) << 4
        << "própria software house";
    // With the private key at hand the program can make the right code and compare, so it can name
    // the place. The index 100 counts from 0 and the message from 1, hence position 101.
    QTest::newRow("one character changed, PKCS #12 at hand")
        << m_certificate << taxpayer << oneTypo << 6
        << QStringLiteral("tem '%1' na posição 101, onde este tem '%2'").arg(rightCode.at(100), oneTypo.at(100));
    // The same wrong code, but a public certificate cannot make the right one, so the answer can
    // give only the possible causes.
    QTest::newRow("one character changed, public certificate")
        << m_key.certPem << taxpayer << oneTypo << 6 << "outro certificado, ou alterado depois de feito";
    // pkeyutl pads and signs the bytes it is given, where dgst would build the structure itself.
    // The hash and the key are right, and the wrapping alone differs.
    QTest::newRow("DigestInfo without NULL parameters")
        << m_key.certPem << taxpayer
        << sign({"pkeyutl", "-sign", "-pkeyopt", "rsa_padding_mode:pkcs1", "-inkey"}, noParameters) << 6
        << "deixados de fora";
}

void CliRunTest::checkingSaysWhatSigningRefuses()
{
    QFETCH(QString, certificate);
    QFETCH(QString, taxpayerCnpj);
    QFETCH(QString, code);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    // An empty code means that openssl failed while the rows were being made, which would
    // otherwise look like a fault of the program.
    QVERIFY(!code.isEmpty());
    const CliRun result = run(oneCodeArguments(certificate, taxpayerCnpj) + QStringList{"--conferir", code});
    const QString out = QString::fromUtf8(result.out + result.err);
    QVERIFY2(result.exitCode == exitCode, qPrintable(out));
    QVERIFY2(out.contains(said), qPrintable(out));
    // With the colon this is the opening of a favourable verdict, which none of these rows may
    // show.
    QVERIFY2(!out.contains(QLatin1String("Confere:")), qPrintable(out));
}

void CliRunTest::helpAndVersion()
{
    const CliRun help = run({"--ajuda"});
    QCOMPARE(help.exitCode, 0);
    // The spaces around the 6 make it match the entry in the table of exit statuses and not a
    // digit inside another number.
    for (const char *part : {"--software-house", "--senha-stdin", "GERADOR_VINCULACAO_SENHA", "130", "--conferir", "  6  "})
        QVERIFY2(help.out.contains(part), part);
    const CliRun version = run({"--version"});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("gerador-vinculacao-cli "));
}

void CliRunTest::listColumnsChosen_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("row");  // %1: the row's number, %2: its taxpayer's CNPJ, %3: the software house's
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<int>("exitCode");
    // Counted from 0, while the messages count from 1: index 1 here is "coluna 2" there. It is -1
    // where the run is refused and no column is chosen.
    QTest::addColumn<int>("taxpayerColumn");
    QTest::addColumn<QString>("said");

    // The first column also holds CNPJs, and its name contains the word. The run has to pass over
    // it and tell which column it took.
    QTest::newRow("the software house's column before the taxpayer's")
        << "CNPJ Software House;CNPJ;Nome" << "%3;%2;Cliente %1" << QStringList() << 0 << 1
        << QStringLiteral("Coluna do CNPJ do contribuinte: “CNPJ” (coluna 2).");
    // Its own output, with "Código de Vinculação" added, must pass its own check.
    QTest::newRow("a customer's number named Código") << "Código;CNPJ do Contribuinte;Nome" << "%1;%2;Cliente %1"
                                                        << QStringList() << 0 << 1 << QStringLiteral("(coluna 2)");
    // Both columns hold the same valid number, so nothing but the names could decide, and they do
    // not. The run stops and lists the candidates instead of guessing.
    QTest::newRow("two columns that could be the taxpayer's")
        << "CNPJ Matriz;CNPJ Filial" << "%2;%2" << QStringList() << 2 << -1
        << QStringLiteral("Mais de uma coluna pode ser a do CNPJ do contribuinte: “CNPJ Matriz” (coluna 1), "
                          "“CNPJ Filial” (coluna 2). Indique qual com --coluna-cnpj NOME.");
    // The column that is not named holds a valid CNPJ as well, so a code made from the wrong
    // column would be caught when it is verified below.
    QTest::newRow("the taxpayer's column named") << "CNPJ Matriz;CNPJ Filial" << "11222333000181;%2"
                                                 << QStringList{"--coluna-cnpj", "CNPJ Filial"} << 0 << 1
                                                 << QStringLiteral("indicada com --coluna-cnpj");
}

// Signs a list, then checks the program's own output with --conferir-lista: every code made
// for the taxpayer of the column chosen, and every one of them confirmed.
void CliRunTest::listColumnsChosen()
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
    // The twelve digits count up from 100000000000 and get their check digits, so each row has its
    // own valid taxpayer and a code placed in the wrong row would not verify.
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
        // A refused list leaves the input alone in the folder, hidden files included.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"colunas.csv"});
        return;
    }
    const QStringList lines = QString::fromUtf8(readFileBytes(output).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), rows + 1);
    // The code is the first column added, so its index is the number of columns in the input, one
    // more than its separators: "CNPJ Matriz;CNPJ Filial" has 1 separator, and the code is at
    // index 2.
    const int codeColumn = header.count(u';') + 1;
    for (int i = 1; i <= rows; ++i) {
        const QStringList fields = lines.at(i).split(u';');
        // The line at index 0 is the header, so line i holds the row made with i - 1.
        const QString taxpayerCnpj = withCheckDigits(QString::number(100000000000LL + i - 1));
        QCOMPARE(fields.at(taxpayerColumn), taxpayerCnpj);
        QVERIFY2(verifyBindingCode(fields.at(codeColumn), (softwareHouse + taxpayerCnpj).toLatin1(), m_key.certPem)
                     .verified,
                 qPrintable(lines.at(i)));
    }

    const QString checked = QDir(dir.path()).filePath("conferida.csv");
    // The program's output becomes the input of a second run, with the public certificate this
    // time.
    const QStringList checkArguments{"--software-house", softwareHouse, "--certificado", m_key.certPem,
                                     "--entrada", output, "--saida", checked, "--conferir-lista"};
    // The options go along again: the output still has both CNPJ columns, and without the name the
    // check would be refused like the signing.
    const CliRun checking = run(checkArguments + extraArguments, false);
    QVERIFY2(checking.exitCode == 0, checking.err.constData());
    // The list may have a customer's column named "Código" as well, so the run has to choose the
    // full name it wrote itself.
    QVERIFY2(QString::fromUtf8(checking.err).contains(QStringLiteral("Coluna do código: “Código de Vinculação”")),
             checking.err.constData());
    QVERIFY2(checking.err.contains(QStringLiteral("%1 códigos conferem, 0 não conferem").arg(rows).toUtf8()),
             checking.err.constData());
}

namespace {

// The number in capitals and without punctuation. Cases also type it in small letters with
// punctuation, which must come to the same number.
const QString alphanumericTaxpayer = QStringLiteral("12ABC34501DE35");
const QString alphanumericSoftwareHouse = QStringLiteral("PC3D315K000193");
// The whole sentence is kept in one place because an error message and a row's status both have to
// end with it.
const QString layoutSentence = QStringLiteral("O leiaute do S@T e do MF-e leva apenas CNPJs numéricos, e nenhuma regra "
                                              "foi publicada para os alfanuméricos: o Código de Vinculação não é gerado.");

} // namespace

// A single alphanumeric CNPJ of the pair is enough for a refusal. The message shows it in capitals
// and formatted, however it was typed.
void CliRunTest::alphanumericCnpjsGetNoCode_data()
{
    QTest::addColumn<QString>("softwareHouseCnpj");  // as typed
    QTest::addColumn<QString>("taxpayerCnpj");       // as typed; empty: a list
    QTest::addColumn<QString>("said");

    QTest::newRow("one code, alphanumeric taxpayer in lower case")
        << softwareHouse << "12.abc.345/01de-35" << "Erro: O CNPJ do contribuinte (12.ABC.345/01DE-35) é alfanumérico.";
    QTest::newRow("one code, alphanumeric software house")
        << alphanumericSoftwareHouse << taxpayer << "Erro: O CNPJ da software house (PC.3D3.15K/0001-93) é alfanumérico.";
    // Both are named in one sentence, in the plural, so that correcting one does not just lead to
    // a second refusal.
    QTest::newRow("one code, both")
        << "pc.3d3.15k/0001-93" << alphanumericTaxpayer
        << "Erro: Os CNPJs da software house (PC.3D3.15K/0001-93) e do contribuinte (12.ABC.345/01DE-35) são alfanuméricos.";
    QTest::newRow("a list of an alphanumeric software house")
        << alphanumericSoftwareHouse << QString() << "Erro: O CNPJ da software house (PC.3D3.15K/0001-93) é alfanumérico.";
}

// Refused before anything is opened: no password is there to be asked for, and none is.
void CliRunTest::alphanumericCnpjsGetNoCode()
{
    QFETCH(QString, softwareHouseCnpj);
    QFETCH(QString, taxpayerCnpj);
    QFETCH(QString, said);

    QTemporaryDir outputDir;
    const QString output = QDir(outputDir.path()).filePath("saida.csv");
    QStringList arguments{"--software-house", softwareHouseCnpj, "--certificado", m_certificate};
    // An empty taxpayer stands for a list. Its rows are ordinary numeric ones, so the software
    // house alone is the reason for the refusal.
    if (taxpayerCnpj.isEmpty())
        arguments << "--entrada" << writeList("alfanumerica.csv", 2) << "--saida" << output;
    else
        arguments << "--contribuinte" << taxpayerCnpj;
    const CliRun result = run(arguments, false);
    const QString err = QString::fromUtf8(result.err);
    // The status is 4 for a list too: with such a software house no row could be signed, so the
    // run stops as a whole and writes no output.
    QVERIFY2(result.exitCode == 4, qPrintable(err));
    QVERIFY2(err.contains(said + u' ' + layoutSentence), qPrintable(err));
    QVERIFY2(result.out.isEmpty(), "no code");
    QVERIFY(!QFileInfo::exists(output));
}

void CliRunTest::listRowOfAnAlphanumericTaxpayerIsRefused()
{
    const QString input = QDir(m_work.path()).filePath("com-alfanumerico.csv");
    // A numeric taxpayer and an alphanumeric one, written in small letters. Unlike an alphanumeric
    // software house, such a row is refused by itself and the other is signed.
    QVERIFY(writeFileBytes(input, QStringLiteral("CNPJ\n%1\n12.abc.345/01de-35\n").arg(taxpayer).toUtf8()));
    QTemporaryDir outputDir;
    const QString output = QDir(outputDir.path()).filePath("saida.csv");
    const CliRun result = run(listArguments(input, output));
    QCOMPARE(result.exitCode, 1);

    const QStringList lines = QString::fromUtf8(readFileBytes(output).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    const QStringList signedRow = lines.at(1).split(u';');
    QCOMPARE(signedRow.at(2), "ok");
    QVERIFY(verifyBindingCode(signedRow.at(1), (softwareHouse + taxpayer).toLatin1(), m_key.certPem).verified);
    // The cell as written, no code, and the sentence as its status (quoted: it holds a comma).
    QCOMPARE(lines.at(2), "12.abc.345/01de-35;;\"O CNPJ do contribuinte (12.ABC.345/01DE-35) é alfanumérico. "
                          + layoutSentence + u'"');
}

// A code someone made for such a pair is checked over the 28 characters as written, and the
// answer says so.
void CliRunTest::codeOfAnAlphanumericPairIsChecked()
{
    // Signed in capitals. The command below gives the number in small letters with punctuation, so
    // the check passes only if the program brings it to this form first.
    const QByteArray written = (softwareHouse + alphanumericTaxpayer).toLatin1();
    const std::optional<QByteArray> signature = runOpenssl({"dgst", "-sha256", "-sign", m_key.keyPem}, written);
    QVERIFY(signature);
    const QString code = QString::fromLatin1(signature->toBase64());
    const CliRun result = run({"--software-house", softwareHouse, "--contribuinte", "12.abc.345/01de-35",
                               "--certificado", m_key.certPem, "--conferir", code});
    const QString out = QString::fromUtf8(result.out + result.err);
    QVERIFY2(result.exitCode == 0, qPrintable(out));
    QVERIFY2(out.contains("12.ABC.345/01DE-35") && out.contains("conferido sobre os CNPJs como estão escritos"),
             qPrintable(out));

    // The same code is not the one of the lower-case characters.
    const std::optional<QByteArray> lower =
        runOpenssl({"dgst", "-sha256", "-sign", m_key.keyPem}, written.toLower());
    QVERIFY(lower);
    // Small letters are other bytes, so their signature is another one. The program must check the
    // form in capitals alone and answer 6.
    const CliRun other = run({"--software-house", softwareHouse, "--contribuinte", alphanumericTaxpayer,
                              "--certificado", m_key.certPem, "--conferir", QString::fromLatin1(lower->toBase64())});
    QVERIFY2(other.exitCode == 6, other.err.constData());
}

// Its CNPJ is read from the certificate (otherName and CN) and said formatted; a code someone
// made with it for its own CNPJ is checked; none is made.
void CliRunTest::certificateOfAnAlphanumericCompany()
{
    CertificateKey key;
    QString pkcs12;
    // The certificate is for the alphanumeric software house. The runs below use it for another
    // software house, to check a code, and to make one.
    QVERIFY(makeCompanyCertificate(m_work.path(), "EMPRESA ALFA", alphanumericSoftwareHouse, key, pkcs12));

    // For the numeric software house this is just another company's certificate, so the run stops
    // with 4 and names the CNPJ it read.
    const CliRun another = run(oneCodeArguments(pkcs12, taxpayer));
    QCOMPARE(another.exitCode, 4);
    QVERIFY2(QString::fromUtf8(another.err).contains("O certificado escolhido é do CNPJ PC.3D3.15K/0001-93"),
             another.err.constData());

    // Made with openssl directly, because the program itself makes no code for this pair.
    const std::optional<QByteArray> signature = runOpenssl(
        {"dgst", "-sha256", "-sign", key.keyPem}, (alphanumericSoftwareHouse + taxpayer).toLatin1());
    QVERIFY(signature);
    const CliRun checked = run({"--software-house", "pc.3d3.15k/0001-93", "--contribuinte", taxpayer, "--certificado",
                                pkcs12, "--conferir", QString::fromLatin1(signature->toBase64())});
    QVERIFY2(checked.exitCode == 0, checked.err.constData());

    // The pair and the certificate are those just confirmed. Without --conferir it is a request to
    // sign, and the rule about alphanumeric numbers refuses it.
    const CliRun refused = run({"--software-house", alphanumericSoftwareHouse, "--contribuinte", taxpayer,
                                "--certificado", pkcs12});
    QCOMPARE(refused.exitCode, 4);
    QVERIFY2(QString::fromUtf8(refused.err).contains(layoutSentence), refused.err.constData());
}

// The certificate policy is the one thing that differs between the rows, and the program has to
// tell the kind from it.
void CliRunTest::sealCertificateSignsAsAnECnpj_data()
{
    QTest::addColumn<QString>("policy");
    QTest::addColumn<QString>("kind");
    QTest::newRow("SE-S") << "2.16.76.1.2.201.1" << "SE-S";
    QTest::newRow("SE-H") << "2.16.76.1.2.202.1" << "SE-H";
}

// An electronic seal certificate carrying the software house's CNPJ signs as an e-CNPJ does;
// where the user is asked to go on, its kind is said.
void CliRunTest::sealCertificateSignsAsAnECnpj()
{
    QFETCH(QString, policy);
    QFETCH(QString, kind);

    const QString name = QStringLiteral("SELO %1").arg(kind);
    const CertificateKey seal =
        makeCompanyCertificate(m_work.path(), name, softwareHouse, {QStringLiteral("certificatePolicies=") + policy});
    const QString pkcs12 = QDir(m_work.path()).filePath(name + ".p12");
    // The PKCS #12 file is made apart here, since this way of making the certificate gives the PEM
    // files alone.
    QVERIFY(seal.isValid() && makePkcs12(seal, pkcs12, {password}));

    const CliRun result = run(oneCodeArguments(pkcs12, taxpayer));
    QVERIFY2(result.exitCode == 0, result.err.constData());
    const VerificationOutcome verdict =
        verifyBindingCode(QString::fromLatin1(result.out.trimmed()), (softwareHouse + taxpayer).toLatin1(), seal.certPem);
    QVERIFY2(verdict.verified, qPrintable(verdict.details));

    // A taxpayer with wrong check digits makes a warning to accept: the certificate is named with it.
    const CliRun warned = run(oneCodeArguments(pkcs12, "11222333000100"));
    QCOMPARE(warned.exitCode, 4);
    QVERIFY2(QString::fromUtf8(warned.err).contains(QStringLiteral("Certificado: %1:%2 (%3).").arg(name, softwareHouse, kind)),
             warned.err.constData());
}

// What `openssl dgst -sha256 -sign` makes of the pair with the software house's key.
QString CliRunTest::signedByTheSoftwareHouse(const QString &taxpayerCnpj) const
{
    // Made outside the program, so that a case that checks does not rely on the program's own
    // signing. Empty when openssl failed.
    const std::optional<QByteArray> signature =
        runOpenssl({"dgst", "-sha256", "-sign", m_key.keyPem}, (softwareHouse + taxpayerCnpj).toLatin1());
    return signature ? QString::fromLatin1(signature->toBase64()) : QString();
}

// 00000000000000 is no company's, as 11111111111111 is not, though its check digits compute:
// a warning that stops the run unless accepted, for one code, for the software house and for a
// list's row alike.
void CliRunTest::cnpjOfOneRepeatedDigit_data()
{
    QTest::addColumn<QString>("where");  // "taxpayer", "software house" or "list row"
    QTest::addColumn<bool>("acceptWarnings");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("a taxpayer of zeros") << "taxpayer" << false << 4;
    QTest::newRow("a taxpayer of zeros, warnings accepted") << "taxpayer" << true << 0;
    // The certificate has the same zeros as its CNPJ, so the warning about another company's
    // certificate does not arise and the one about the repeated digit has to stop the run.
    QTest::newRow("a software house of zeros, its own certificate") << "software house" << false << 4;
    QTest::newRow("a list's row of zeros") << "list row" << false << 1;
}

void CliRunTest::cnpjOfOneRepeatedDigit()
{
    QFETCH(QString, where);
    QFETCH(bool, acceptWarnings);
    QFETCH(int, exitCode);

    // With zeros each weighted sum is 0, its remainder is 0 and both check digits come out as 0,
    // so a test of the check digits alone would let this number through.
    const QString zeros = QStringLiteral("00000000000000");
    const QString said = QStringLiteral("(00.000.000/0000-00) é um só dígito repetido");
    QTemporaryDir dir;
    QStringList arguments;
    // The signer and the key start as the software house's and change together when the case makes
    // a company of zeros, because the verification at the end needs both.
    QString signer = softwareHouse;
    CertificateKey key = m_key;
    const QString output = QDir(dir.path()).filePath("saida.csv");
    if (where == "taxpayer") {
        arguments = oneCodeArguments(m_certificate, zeros);
    } else if (where == "software house") {
        QString certificate;
        QVERIFY(makeCompanyCertificate(dir.path(), "ZEROS", zeros, key, certificate));
        signer = zeros;
        arguments = {"--software-house", zeros, "--contribuinte", taxpayer, "--certificado", certificate};
    } else {
        const QString input = QDir(dir.path()).filePath("zeros.csv");
        QVERIFY(writeFileBytes(input, QStringLiteral("CNPJ\n%1\n%2\n").arg(taxpayer, zeros).toUtf8()));
        arguments = listArguments(input, output);
    }
    if (acceptWarnings)
        arguments << "--aceitar-avisos";

    const CliRun result = run(arguments);
    QVERIFY2(result.exitCode == exitCode, result.err.constData());
    // In a list the warning costs its row alone: the first row is signed, and the status is 1
    // instead of 4.
    if (where == "list row") {
        const QStringList lines = QString::fromUtf8(readFileBytes(output).mid(3)).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(1).endsWith(";ok"), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(2).startsWith(zeros + ";;") && lines.at(2).contains(said), qPrintable(lines.at(2)));
        return;
    }
    QVERIFY2(QString::fromUtf8(result.err).contains(said), result.err.constData());
    if (exitCode != 0) {
        QVERIFY(result.out.isEmpty());
        return;
    }
    // A code made after the warning was accepted has to cover the zeros as given.
    const QString pair = signer + (where == "taxpayer" ? zeros : taxpayer);
    const VerificationOutcome verdict = verifyBindingCode(QString::fromLatin1(result.out.trimmed()), pair.toLatin1(),
                                                          key.certPem);
    QVERIFY2(verdict.verified, qPrintable(verdict.details));
}

// A list checked with its CNPJs read as codes would say "não confere" on every row: one column
// for both, named or chosen, is a usage error, and nothing is written.
void CliRunTest::oneColumnForTheCnpjAndTheCode_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("said");

    const QString named = QStringLiteral("--coluna-cnpj e --coluna-codigo indicam a mesma coluna");
    QTest::newRow("both options name one column") << QByteArray("Nome;CNPJ;Código de Vinculação")
                                                  << QStringList{"--coluna-cnpj", "CNPJ", "--coluna-codigo", "CNPJ"}
                                                  << named;
    // Column names are compared without regard to capitals or punctuation, so "cnpj" and
    // "C.N.P.J." are the same column. Comparing the two options as text would miss it.
    QTest::newRow("both options name one column, spelled otherwise")
        << QByteArray("Nome;CNPJ;Código de Vinculação")
        << QStringList{"--coluna-cnpj", "cnpj", "--coluna-codigo", "C.N.P.J."} << named;
    // No option is given here: the one name suits both searches, and the message has to tell which
    // column was taken twice.
    QTest::newRow("both chosen by the one column's name")
        << QByteArray("Nome;CNPJ e Código") << QStringList()
        << "“CNPJ e Código” (coluna 2) foi escolhida para o CNPJ do contribuinte e para o código";
}

void CliRunTest::oneColumnForTheCnpjAndTheCode()
{
    QFETCH(QByteArray, header);
    QFETCH(QStringList, columns);
    QFETCH(QString, said);

    QTemporaryDir dir;
    const QString input = QDir(dir.path()).filePath("lista.csv");
    // The row follows the header: one separator means two cells, otherwise a right code is added
    // as the third. The list would check if the columns were told apart, so the columns are what
    // is refused.
    const QByteArray row = header.count(';') == 1 ? QByteArray("Padaria;") + taxpayer.toLatin1()
                                                  : "Padaria;" + taxpayer.toLatin1() + ';' + signedByTheSoftwareHouse(taxpayer).toLatin1();
    QVERIFY(writeFileBytes(input, header + "\r\n" + row + "\r\n"));
    const QString output = QDir(dir.path()).filePath("conferencia.csv");
    const CliRun result = run(QStringList{"--software-house", softwareHouse, "--certificado", m_key.certPem,
                                          "--entrada", input, "--saida", output, "--conferir-lista"}
                                  + columns,
                              false);
    QVERIFY2(result.exitCode == 2, result.err.constData());
    QVERIFY2(QString::fromUtf8(result.err).contains(said), result.err.constData());
    // The refusal has to come before the output is opened, or an empty report would be left.
    QVERIFY(!QFile::exists(output));
}

// The output never replaces what the run reads, whatever path reaches it: a CF-e of the folder
// for --conferir-cfe, the input for a list.
void CliRunTest::outputThatIsAFileTheRunReads_data()
{
    QTest::addColumn<QString>("output");  // the read file's path, or how another path reaches it
    QTest::addColumn<bool>("list");       // a list signed, else a CF-e folder checked
    QTest::addColumn<int>("exitCode");

    QTest::newRow("a CF-e of the folder") << "as read" << false << 2;
    QTest::newRow("a CF-e of the folder, spelled otherwise") << "spelled otherwise" << false << 2;
    QTest::newRow("a CF-e by a symbolic link elsewhere") << "symbolic link" << false << 2;
    QTest::newRow("a CF-e by a hard link elsewhere") << "hard link" << false << 2;
    // Being in the folder is no reason for refusal: a new .csv is none of the CF-e files read.
    QTest::newRow("a new report in the folder") << "new" << false << 0;
    QTest::newRow("a list's input by a hard link elsewhere") << "hard link" << true << 2;
    QTest::newRow("a list's input by a symbolic link elsewhere") << "symbolic link" << true << 2;
}

void CliRunTest::outputThatIsAFileTheRunReads()
{
    QFETCH(QString, output);
    QFETCH(bool, list);
    QFETCH(int, exitCode);

    QTemporaryDir dir;
    const QDir top(dir.path());
    QVERIFY(top.mkdir("pasta") && top.mkdir("outra"));
    const QString folder = top.filePath("pasta");
    const QString read = list ? writeTaxpayerList(folder, "lista.csv", 2) : QDir(folder).filePath("b.xml");
    QVERIFY(!read.isEmpty());
    if (!list)
        QVERIFY(writeFileBytes(read, saleXml(softwareHouse, signedByTheSoftwareHouse(taxpayer), taxpayer)));
    // The bytes are kept to prove at the end that the file read was not touched, whether the run
    // was refused or not.
    const QByteArray before = readFileBytes(read);
    QString outputPath = read;
    if (output == "spelled otherwise") {
        // The path goes down into one folder, back up and through a dot before it reaches the same
        // file, so comparing the paths as text would not find them equal.
        outputPath = top.filePath("outra/../pasta/./" + QFileInfo(read).fileName());
    } else if (output == "symbolic link") {
        outputPath = top.filePath("outra/ligacao.csv");
        QVERIFY(QFile::link(read, outputPath));
    } else if (output == "hard link") {
        outputPath = top.filePath("outra/fisica.csv");
        // A hard link is a second name of the same file, with no link to resolve: both paths are
        // complete and different. They can be recognised by the device and file numbers, not by
        // the paths.
        QCOMPARE(::link(QFile::encodeName(read).constData(), QFile::encodeName(outputPath).constData()), 0);
    } else if (output == "new") {
        outputPath = QDir(folder).filePath("relatorio.csv");
    }
    const QStringList arguments = list ? listArguments(read, outputPath)
                                       : QStringList{"--conferir-cfe", folder, "--certificado", m_key.certPem, "--saida",
                                                     outputPath};
    // With --substituir the run may replace a file that exists, so what stops it has to be that
    // the file is one it reads. The password is there just for the list, which signs.
    const CliRun result = run(arguments + QStringList{"--substituir"}, list);
    QVERIFY2(result.exitCode == exitCode, result.err.constData());
    QCOMPARE(readFileBytes(read), before);
    if (exitCode == 0) {
        // The report made in the folder holds the verdict on the one CF-e, so the allowed case
        // really went through.
        QVERIFY(readFileBytes(outputPath).contains(";confere;"));
        return;
    }
    const QString refusal = list ? QStringLiteral("a saída não pode ser o próprio arquivo de entrada")
                                 : QStringLiteral("a saída %1 é um dos CF-e conferidos").arg(outputPath);
    // The message gives the output as the user wrote it, not the name of the CF-e it leads to.
    QVERIFY2(QString::fromUtf8(result.err).contains(refusal), result.err.constData());
}

// Cells copied from file names and CF-e text that a spreadsheet would take for a formula get a
// leading ', and only those.
void CliRunTest::cfeReportCellsAreNeverFormulas_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("softwareHouseText");  // the CF-e's ide/CNPJ as written
    QTest::addColumn<QString>("taxpayerText");       // its emit/CNPJ
    QTest::addColumn<QStringList>("cells");          // the report's first three cells

    QTest::newRow("nothing of a formula") << "b.xml" << softwareHouse << taxpayer
                                          << QStringList{"b.xml", softwareHouse, taxpayer};
    QTest::newRow("= in a name") << "=1+1.xml" << softwareHouse << taxpayer
                                 << QStringList{"'=1+1.xml", softwareHouse, taxpayer};
    QTest::newRow("+ in a name") << "+55 11.xml" << softwareHouse << taxpayer
                                 << QStringList{"'+55 11.xml", softwareHouse, taxpayer};
    QTest::newRow("- in a name") << "-2+3.xml" << softwareHouse << taxpayer
                                 << QStringList{"'-2+3.xml", softwareHouse, taxpayer};
    QTest::newRow("@ in a name") << "@SOMA(A1).xml" << softwareHouse << taxpayer
                                 << QStringList{"'@SOMA(A1).xml", softwareHouse, taxpayer};
    // A name is shown escaped before anything else: its tab is written as "\t", which no
    // spreadsheet reads as the start of a formula.
    QTest::newRow("a tab before =, in a name") << "\t=1+1.xml" << softwareHouse << taxpayer
                                               << QStringList{"\\t=1+1.xml", softwareHouse, taxpayer};
    // Not just names: the text a CF-e holds where its CNPJ should be goes into a cell too, and
    // here it would be a formula.
    QTest::newRow("a formula as the taxpayer's CNPJ")
        << "c.xml" << softwareHouse << "=HIPERLINK(A1)" << QStringList{"c.xml", softwareHouse, "'=HIPERLINK(A1)"};
    QTest::newRow("a formula as the software house's CNPJ")
        << "d.xml" << "-1+1" << taxpayer << QStringList{"d.xml", "'-1+1", taxpayer};
}

void CliRunTest::cfeReportCellsAreNeverFormulas()
{
    QFETCH(QString, fileName);
    QFETCH(QString, softwareHouseText);
    QFETCH(QString, taxpayerText);
    QFETCH(QStringList, cells);

    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath("pasta");
    QVERIFY(QDir().mkpath(folder));
    // The code is right for the usual pair, so in the rows that change just the file's name the
    // CF-e still checks.
    QVERIFY(writeFileBytes(QDir(folder).filePath(fileName),
                           saleXml(softwareHouseText, signedByTheSoftwareHouse(taxpayer), taxpayerText)));
    const QString report = QDir(dir.path()).filePath("relatorio.csv");
    const CliRun result = run({"--conferir-cfe", folder, "--certificado", m_key.certPem, "--saida", report}, false);
    const bool rightCnpjs = softwareHouseText == softwareHouse && taxpayerText == taxpayer;
    // A CNPJ replaced by a formula is not what was signed, so those rows end with 6, but the
    // report is written all the same and its cells can be compared.
    QVERIFY2(result.exitCode == (rightCnpjs ? 0 : 6), result.err.constData());
    const QStringList lines = QString::fromUtf8(readFileBytes(report).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The verdict and the reason are left out. No name or CNPJ of the rows holds a semicolon, so
    // splitting on it gives the cells as they are.
    QCOMPARE(lines.at(1).split(u';').mid(0, 3), cells);
}

// A taxpayer list is the user's own: its cells go to the output as they came, formula or not.
void CliRunTest::listCellsStayAsTheyCame()
{
    QTemporaryDir dir;
    const QString input = QDir(dir.path()).filePath("lista.csv");
    // One formula before the CNPJ and one after it, where the CF-e report would have put a quote
    // in front of each.
    QVERIFY(writeFileBytes(input, "Nome;CNPJ;Obs\r\n=1+1;" + taxpayer.toLatin1() + ";@SOMA(A1)\r\n"));
    const QString output = QDir(dir.path()).filePath("saida.csv");
    const CliRun result = run(listArguments(input, output));
    QVERIFY2(result.exitCode == 0, result.err.constData());
    const QStringList lines = QString::fromUtf8(readFileBytes(output).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The semicolon after the last cell is where the code's column begins, so the match shows that
    // nothing was added to the user's three cells.
    QVERIFY2(lines.at(1).startsWith("=1+1;" + taxpayer + ";@SOMA(A1);"), qPrintable(lines.at(1)));
}

// QCoreApplication is enough for these runs. It also gives the instance that initTestCase() passes
// on and the process number written in one of the locks.
QTEST_GUILESS_MAIN(CliRunTest)
#include "tst_cli_run.moc"
