/*
 * Tests the procedure that turns a pair of CNPJs, a PKCS #12 certificate and its password into a
 * binding code by running the openssl tool. Most tests call it in this process; those that race or
 * kill runs start it in a probe process. Each test gets a fresh program folder with openssl.cfg,
 * where a test can put a script named openssl to record, delay or spoil the tool's work. Codes are
 * verified against the certificate, and the helpers at the end of a test look for private keys
 * left on disk. The keys are made once and shared, so tests must not change them.
 */
#include "certificate_factory.h"
#ifndef Q_OS_WIN
#include "child_processes.h"
#endif
#include "openssl_verifier.h"
#include "process_start.h"
#include "shipped_tool.h"
#include "tool_procedure/binding_code.h"
#include "core/certificate_size_limit.h"
#include "tool_procedure/key_directory.h"
#include "wine_detection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <aclapi.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace ToolProcedure;

// Lets a FailureCause be a column of the test tables and be read back with QFETCH. It has to stand
// outside any namespace and before the first use of the type there.
Q_DECLARE_METATYPE(Core::FailureCause)

namespace {

const QString softwareHouse = QStringLiteral("12345678000195");
const QString taxpayer = QStringLiteral("98765432000110");
// The two CNPJs above, software house first, with nothing between or after them: 14 + 14 = 28
// digits. It must be changed together with them.
const QByteArray expectedMessage = "1234567800019598765432000110";

// A file that cannot be opened reads as empty, so the tests can poll a log that does not exist
// yet. Where the difference matters, check separately that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    if (permissions)
        QVERIFY(file.setPermissions(permissions));
}

// A stand-in for the tool in the program's directory: it records what each invocation
// saw, then hands over to the real tool on the search path.
const QByteArray recordingOpenssl = R"SH(#!/bin/sh
# Both tools of a pipeline run at once: each writes its record in one piece.
record="command=$1"
record="$record password-variable=${GV_CERT_PASSWORD+set}"
record="$record path-variable=${GV_CERT_PATH+set}"
record="$record conf=$OPENSSL_CONF"
record="$record key-dir=$(ls -ld "$(dirname "$GV_KEY_FILE")" | cut -c1-10)"
record="$record key-parent=$(dirname "$(dirname "$GV_KEY_FILE")")"
record="$record umask=$(umask)"
record="$record args=$(printf '[%s]' "$@")"
printf '%s\n' "$record" >> "$GV_TEST_LOG"
exec openssl "$@"
)SH";

// A stand-in whose Base64 stage misbehaves as GV_TEST_ENCODER says, after the real tool
// has done the rest. The warning's apostrophe is written \047: moc reads the script as C++,
// and an apostrophe there hides the test class from it.
const QByteArray misbehavingOpenssl = R"SH(#!/bin/sh
if [ "$1" != enc ]; then exec openssl "$@"; fi
case "$GV_TEST_ENCODER" in
warning-line) printf 'WARNING: can\047t open config file: /usr/local/ssl/openssl.cnf\n'; exec openssl "$@" ;;
fails-after-code) openssl "$@"; exit 1 ;;
trailing-newline) openssl "$@"; echo ;;
silent) cat >/dev/null ;;
silent-failure) cat >/dev/null; exit 3 ;;
esac
)SH";

// Makes the second pair of the races. Its message differs from expectedMessage only in the last 14
// digits, so a code verified against both messages shows which pair was signed.
const QString otherTaxpayer = QStringLiteral("11222333000181");

// A stand-in that notes each tool's name and hands over to the real tool; with
// GV_TEST_SLOW set, the extraction's first tool takes a second more.
const QByteArray notingOpenssl = R"SH(#!/bin/sh
echo "$1" >> "$GV_TEST_LOG"
if [ "$1" = pkcs12 ] && [ -n "$GV_TEST_SLOW" ]; then sleep 1; fi
exec openssl "$@"
)SH";

#ifndef Q_OS_WIN
// A stand-in for the tool that holds a copy of the procedure at its signing stage, once its
// message and key are written: it makes the mark "$GV_TEST_COPY.signing" in $GV_TEST_MARKS,
// waits for the test to make "$GV_TEST_COPY.go", then signs as signingCommand says. A copy
// never let go fails after about 30 s, so a test that goes wrong ends instead of hanging.
QByteArray toolHeldAtSigning(const QByteArray &signingCommand)
{
    // signingCommand has to end the script itself, as the exec in both callers does. A command
    // that returned would fall through to the last line and run the real tool as well, adding a
    // second signature to the output.
    return R"SH(#!/bin/sh
if [ "$1" = dgst ]; then
    : > "$GV_TEST_MARKS/$GV_TEST_COPY.signing"
    waited=0
    until [ -e "$GV_TEST_MARKS/$GV_TEST_COPY.go" ]; do
        waited=$((waited + 1))
        if [ "$waited" -gt 600 ]; then echo "the test never let this copy sign" >&2; exit 1; fi
        sleep 0.05
    done
    )SH" + signingCommand
        + R"SH(
fi
exec openssl "$@"
)SH";
}
#endif

#ifdef Q_OS_WIN
// A process that can no longer be opened counts as ended. For one that can, the wait of 0 ms only
// asks whether it has finished, and needs the SYNCHRONIZE right requested here.
bool processHasEnded(const QString &pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid.toULong());
    if (!process)
        return true;
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// The security identifier of the user running the test, in the buffer it lives in.
std::unique_ptr<char[]> currentUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    // With no buffer this call cannot succeed; it is made for the size it leaves in size. The
    // structure filled by the next call holds a pointer to the identifier that lies in the same
    // buffer, so the caller must keep the whole buffer while it uses the identifier.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> user(new char[size]);
    const bool known = GetTokenInformation(token, TokenUser, user.get(), size, &size);
    CloseHandle(token);
    return known ? std::move(user) : nullptr;
}
#else
// A process counts as ended once it is gone or only waits to be reaped.
bool processHasEnded(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    // The line reads like "1234 (sh) Z 1 ...", and the name between the parentheses may itself
    // hold blanks or parentheses, so the last one is looked for. Here it stands at index 8, and
    // the state letter two places on, at index 10.
    const qsizetype afterName = fields.lastIndexOf(')');
    return afterName < 0 || fields.mid(afterName + 2, 1) == "Z";
}
#endif

} // namespace

// Holds the keys, made once, and the folders, made anew for each test or data row. Qt Test runs
// the private slots in the order they are declared and calls init and cleanup around each row. A
// slot whose name ends in _data fills the table for the slot it is named after.
class BindingCodeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signsValidInputs_data();
    void signsValidInputs();
    void failsClearlyOnBadInput_data();
    void failsClearlyOnBadInput();
    void leftoverKeyFileIsRemoved();
    void repeatedRunsGiveTheSameResult();
    void liveAndHalfMadeKeyFoldersAreLeftAlone();
    void keyFolderIsTheUsersAlone();
#ifdef Q_OS_WIN
    void killedRunLeavesNoToolRunning();
#else
    // Stand-ins for the tool written as shell scripts, and POSIX calls.
    void refusedBeforeAnyToolRuns_data();
    void refusedBeforeAnyToolRuns();
    void unwritableMessageFileRunsNothing();
    void secretsReachOnlyTheKeyExtractionTool();
    void programAndWorkingFoldersApart_data();
    void programAndWorkingFoldersApart();
    void misbehavingToolIsNoSuccess_data();
    void misbehavingToolIsNoSuccess();
    void copiesRacingInOneFolderEachSignTheirOwnPair();
    void sharedMessageFileLetsARaceSignTheOtherPair();
    void killedRunLeavesNoToolRunningAndItsKeyIsSweptAway();
    void startedRunSignsOnlyWhenFinished_data();
    void startedRunSignsOnlyWhenFinished();
#endif

private:
    // The probe belongs to the test object, so the pointer stays valid to the end of the test that
    // asked for it.
    QProcess *startProbe(const QString &taxpayerCnpj, const QString &certificate, const QString &copyName = {});
    QString waitUntilHeldAtSigning(QProcess &probe, const QString &copyName);
    void letSign(const QString &copyName);
    // Starts a copy for the taxpayer and one for the other, each held at its signing stage
    // until both are, then lets both go.
    void raceTwoCopies(const QString &certificate, QProcess *&first, QProcess *&second);
    // Runs the procedure in this process, with the fresh program folder, and waits for its
    // outcome.
    BindingCodeOutcome sign(const QString &certificatePath, const QString &password,
                           const QString &softwareHouseCnpj = softwareHouse,
                           const QString &taxpayerCnpj = taxpayer);
    QString makeCertificate(const QString &fileName, const Pkcs12Options &options, int bits = 2048,
                            bool withChain = false);
    void verifyNoKeyLeftBehind();
    void verifyMessageFile(const QByteArray &expected = expectedMessage);

    QTemporaryDir m_work;
    // The folder in which key folders are expected. Outside Windows it is the test's own, so
    // whatever is found there comes from these tests; on Windows it is the user's temporary
    // folder.
    QString m_runtimeDir;
    CertificateKey m_rsa2048;
    CertificateKey m_rsa4096;
    CertificateKey m_ec;
    CertificateKey m_ca;
    std::unique_ptr<QTemporaryDir> m_appDir;
    QString m_certificateDir;
};

void BindingCodeTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    const QDir work(m_work.path());
    m_rsa2048 = makeKey(work.path(), "signer", 2048);
    m_rsa4096 = makeKey(work.path(), "signer4096", 4096);
    m_ec = makeKey(work.path(), "signer-ec", 0);
    m_ca = makeKey(work.path(), "ca", 2048);
    // A key that could not be made fails here, once, and Qt Test then skips the tests instead of
    // letting each fail for a reason that is hard to read.
    for (const CertificateKey *key : {&m_rsa2048, &m_rsa4096, &m_ec, &m_ca})
        QVERIFY(key->isValid());

#ifdef Q_OS_WIN
    // The run's private key directory goes into the user's temporary folder.
    m_runtimeDir = QDir::tempPath();
#else
    // The run's private key directory goes here, where the test can watch it.
    m_runtimeDir = work.filePath("runtime");
    QVERIFY(work.mkdir("runtime"));
    // A runtime directory has to be open to its owner alone. The variable is set for this process
    // and inherited by the probes, so their key folders land in the same place and can be watched
    // from here.
    QVERIFY(QFile::setPermissions(m_runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtimeDir));
#endif
}

void BindingCodeTest::init()
{
    m_appDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_appDir->isValid());
    // Puts openssl.cfg into the program folder. Tests that need it gone, or another program
    // folder, change this after init has run.
    QVERIFY(installShippedOpensslConfig(m_appDir->path()));
#ifdef Q_OS_WIN
    // The tool as the package lays it out beside the program, and as the program finds it.
    QVERIFY(installShippedTool(m_appDir->path()));
#endif
    // The name holds a blank, so the certificates of every test, not only of the rows about odd
    // paths, are reached through a path that needs quoting.
    m_certificateDir = QDir(m_work.path()).filePath(QStringLiteral("certificados %1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(m_certificateDir));
}

void BindingCodeTest::cleanup()
{
    QDir(m_certificateDir).removeRecursively();
    m_appDir.reset();
}

// The program folder is passed with a slash at its end. Without a fourth field of its own for the
// working folder, out.txt is expected in the program folder too, which is where verifyMessageFile
// looks.
BindingCodeOutcome BindingCodeTest::sign(const QString &certificatePath, const QString &password,
                                        const QString &softwareHouseCnpj, const QString &taxpayerCnpj)
{
    return generateBindingCode({softwareHouseCnpj, taxpayerCnpj, certificatePath, password},
                               m_appDir->path() + QLatin1Char('/'));
}

// The procedure in a process of its own, on the test's application directory; copyName
// names it to a stand-in tool made by toolHeldAtSigning.
QProcess *BindingCodeTest::startProbe(const QString &taxpayerCnpj, const QString &certificate, const QString &copyName)
{
    auto *probe = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GV_TEST_COPY", copyName);
    environment.insert("GV_TEST_MARKS", m_certificateDir);
    environment.insert("GV_PROBE_SH", softwareHouse);
    environment.insert("GV_PROBE_TAXPAYER", taxpayerCnpj);
    environment.insert("GV_PROBE_CERTIFICATE", certificate);
    // Fixed, so a certificate handed to a probe has to be made with the password "senha".
    environment.insert("GV_PROBE_PASSWORD", "senha");
    environment.insert("GV_PROBE_APP_DIR", m_appDir->path() + QLatin1Char('/'));
    probe->setProcessEnvironment(environment);
    // Keeps the probe's standard output for the code or the failure text alone, while what it
    // writes to standard error appears in the test's own output.
    probe->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!startProcess(*probe, QStringLiteral(GV_SIGNING_PROBE), QStringList()))
        qWarning() << "the signing probe could not be started:" << probe->errorString();
    return probe;
}

// Empty once the copy's stand-in tool holds it at the signing stage; otherwise why not.
QString BindingCodeTest::waitUntilHeldAtSigning(QProcess &probe, const QString &copyName)
{
    const QString mark = QDir(m_certificateDir).filePath(copyName + ".signing");
    constexpr int limitMs = 30000;
    QDeadlineTimer limit(limitMs);
    // The wait for the probe doubles as the pause between two looks at the mark. It also lets
    // QProcess notice that the process has ended: no event loop runs here, so state() would
    // otherwise stay at Running.
    while (!QFileInfo::exists(mark) && probe.state() != QProcess::NotRunning && !limit.hasExpired())
        probe.waitForFinished(20);
    // The mark decides, whatever ended the loop, so one that appears just as the time runs out
    // still counts. Without it, the message tells a copy that ended early from one that is merely
    // stuck, and shows what the first printed.
    if (QFileInfo::exists(mark))
        return {};
    if (probe.state() == QProcess::NotRunning)
        return QStringLiteral("the %1 copy ended before its signing stage: %2")
            .arg(copyName, QString::fromLocal8Bit(probe.readAllStandardOutput()));
    return QStringLiteral("the %1 copy did not reach its signing stage in %2 s").arg(copyName).arg(limitMs / 1000);
}

void BindingCodeTest::letSign(const QString &copyName)
{
    writeFile(QDir(m_certificateDir).filePath(copyName + ".go"), {});
}

// The second copy starts only once the first is held, and by then the first has written its
// message. So the second rewrites out.txt between the first copy's message and its signature, the
// moment the races are about. A failed check returns from this helper alone and may leave second
// null: callers must look at currentTestFailed() before they use the pointers.
void BindingCodeTest::raceTwoCopies(const QString &certificate, QProcess *&first, QProcess *&second)
{
    first = startProbe(taxpayer, certificate, "first");
    const QString firstHeld = waitUntilHeldAtSigning(*first, "first");
    QVERIFY2(firstHeld.isEmpty(), qPrintable(firstHeld));
    second = startProbe(otherTaxpayer, certificate, "second");
    const QString secondHeld = waitUntilHeldAtSigning(*second, "second");
    QVERIFY2(secondHeld.isEmpty(), qPrintable(secondHeld));
    letSign("first");
    letSign("second");
}

// Gives the path of the new file, or an empty string when it could not be made. Only a size of
// 4096 picks the larger key; any other value gets the 2048-bit one.
QString BindingCodeTest::makeCertificate(const QString &fileName, const Pkcs12Options &options, int bits,
                                         bool withChain)
{
    const QString path = QDir(m_certificateDir).filePath(fileName);
    if (!makePkcs12(bits == 4096 ? m_rsa4096 : m_rsa2048, path, options, withChain ? &m_ca : nullptr))
        return {};
    return path;
}

// Looks in three places: for pout.pem in the program folder, for key folders in the runtime
// folder, and for the words "PRIVATE KEY" in each file below the program folder, hidden ones
// included. It must run after the procedure has ended, since a live run has a key folder of its
// own.
void BindingCodeTest::verifyNoKeyLeftBehind()
{
    QVERIFY(!QFileInfo::exists(QDir(m_appDir->path()).filePath("pout.pem")));
    const QStringList leftovers = QDir(m_runtimeDir).entryList({"gerador-vinculacao-*"},
                                                               QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(", ")));
    QDirIterator everything(m_appDir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (everything.hasNext()) {
        const QString file = everything.next();
#ifdef Q_OS_WIN
        if (QFileInfo(file).absolutePath() == QDir(m_appDir->path()).absolutePath()
            && shippedToolBinaries().contains(QFileInfo(file).fileName()))
            continue;  // the tool as shipped, laid out before the run
#endif
        QVERIFY2(!readFile(file).contains("PRIVATE KEY"), qPrintable(file));
    }
}

// Compares all the bytes, so a line end after the digits or the rest of an older, longer text
// would fail.
void BindingCodeTest::verifyMessageFile(const QByteArray &expected)
{
    QCOMPARE(readFile(QDir(m_appDir->path()).filePath("out.txt")), expected);
}

void BindingCodeTest::signsValidInputs_data()
{
    QTest::addColumn<QString>("softwareHouseCnpj");
    QTest::addColumn<QString>("taxpayerCnpj");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("pathAsTyped");  // %1 is the full path
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("withChain");
    QTest::addColumn<bool>("unprotected");
    QTest::addColumn<int>("bits");
    // The code is the signature in Base64, four characters for every three bytes begun. A 2048-bit
    // key signs in 256 bytes, 86 groups, so 344 characters; a 4096-bit key in 512 bytes, 171
    // groups, so 684.
    QTest::addColumn<int>("codeLength");

    const QString plain = QStringLiteral("%1");
    // For the rows that differ only in file name and password; the others spell out all ten
    // columns.
    auto row = [&](const char *name, const QString &fileName, const QString &password) {
        QTest::newRow(name) << softwareHouse << taxpayer << fileName << plain << password << false << false << false << 2048
                            << 344;
    };

    row("modern PKCS #12", "certificado.p12", "senha");
    QTest::newRow("legacy RC2-40 export") << softwareHouse << taxpayer << "legado.pfx" << plain << "senha" << true
                                          << false << false << 2048 << 344;
    QTest::newRow("with a CA chain") << softwareHouse << taxpayer << "cadeia.p12" << plain << "senha" << false << true
                                     << false << 2048 << 344;
    QTest::newRow("4096-bit key") << softwareHouse << taxpayer << "grande.p12" << plain << "senha" << false << false
                                  << false << 4096 << 684;
    // The blanks are added to what is typed, not to the file's name or to the expected message, so
    // the row passes only if the procedure strips them from all three fields.
    QTest::newRow("blanks around CNPJs and path are trimmed")
        << (" \t" + softwareHouse + " ") << ("\n" + taxpayer + "  ") << "certificado.p12" << QStringLiteral("  %1\t ")
        << "senha" << false << false << false << 2048 << 344;
    row("empty password", "sem-senha.p12", "");
    QTest::newRow("no encryption and no MAC") << softwareHouse << taxpayer << "aberto.p12" << plain << "" << false
                                              << false << true << 2048 << 344;
    row("password with shell characters", "certificado.p12", "& | % ^ < > \" ' $ \\ ; ( ) * ? ! # ~ `");
    // If a shell ran any of these, a file called invadido would appear, and the folder listings at
    // the end of the test would no longer match.
    row("password that would run commands", "certificado.p12", "$(touch invadido)`touch invadido2`;touch invadido3");
    row("password with blanks at both ends", "certificado.p12", "  senha com espaços  ");
    row("password with non-ASCII letters", "certificado.p12", "Ação");
    row("password naming variables", "certificado.p12", "%PATH% $HOME ${GV_CERT_PATH}");
    row("path with blanks", "meu certificado digital.p12", "senha");
    row("path with % & ^ $", "cert %PATH% & ^ $HOME 100%.p12", "senha");
#ifndef Q_OS_WIN  // no file name there holds a double quote
    row("path with quotes", "cert \"duplas\" e 'simples'.p12", "senha");
#endif
    row("path with non-ASCII letters", "certificação ção.p12", "senha");
    row("file name starting with a dash", "-certificado.p12", "senha");
    row("path that would run commands", "$(touch invadido)`touch invadido2`;touch invadido3.p12", "senha");
}

void BindingCodeTest::signsValidInputs()
{
    QFETCH(QString, softwareHouseCnpj);
    QFETCH(QString, taxpayerCnpj);
    QFETCH(QString, fileName);
    QFETCH(QString, pathAsTyped);
    QFETCH(QString, password);
    QFETCH(bool, legacy);
    QFETCH(bool, withChain);
    QFETCH(bool, unprotected);
    QFETCH(int, bits);
    QFETCH(int, codeLength);

    const QString certificate = makeCertificate(fileName, {password, legacy, unprotected}, bits, withChain);
    QVERIFY(!certificate.isEmpty());
    // Only the %1 of the typed text is replaced. Percent signs that come in with the path, as in
    // "100%.p12", are not looked at again, so the procedure gets the path as it is on disk.
    const BindingCodeOutcome result = sign(pathAsTyped.arg(certificate), password, softwareHouseCnpj, taxpayerCnpj);

    QVERIFY2(result.succeeded(), qPrintable(result.details()));
    QVERIFY(result.details().isEmpty());
    QCOMPARE(result->code.size(), codeLength);
    // Neither signature size is a multiple of three: 256 leaves one byte over and 512 leaves two,
    // so the Base64 text has to end in padding. A code cut short would lose it.
    QVERIFY(result->code.endsWith(u'='));
    const VerificationOutcome verdict =
        verifyBindingCode(result->code, expectedMessage, bits == 4096 ? m_rsa4096.certPem : m_rsa2048.certPem);
    QVERIFY2(verdict.verified, qPrintable(verdict.details));
    verifyMessageFile();
    verifyNoKeyLeftBehind();

    // Nothing typed may have been run: the folders hold what they held before.
    QStringList programFolder{"openssl.cfg", "out.txt"};
#ifdef Q_OS_WIN
    programFolder << shippedToolBinaries();
    programFolder.sort();
#endif
    // entryList sorts by name, so the expected list has to be in that order too. The comparison is
    // exact, which catches an extra file as well as a missing one.
    QCOMPARE(QDir(m_appDir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), programFolder);
    QCOMPARE(QDir(m_certificateDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList(fileName));
}

void BindingCodeTest::failsClearlyOnBadInput_data()
{
    // Each row names a scenario that the test sets up, a piece of the tool's own message expected
    // in the details, and a piece of the explanation shown to the user. The Portuguese texts have
    // to follow the wording of the procedure.
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("toolMessage");
    QTest::addColumn<FailureCause>("cause");
    QTest::addColumn<QString>("description");

    QTest::newRow("wrong password") << "wrong-password" << "invalid password" << FailureCause::WrongPassword
                                    << "senha do certificado está incorreta";
    QTest::newRow("not a PKCS #12 file") << "random-bytes" << "asn1" << FailureCause::NotPkcs12
                                         << "não é um certificado PKCS #12";
    QTest::newRow("certificate file missing") << "missing" << "No such file or directory"
                                              << FailureCause::FileNotFound << "não foi encontrado";
    QTest::newRow("key is not RSA") << "ec-key" << "Not an RSA key" << FailureCause::KeyNotRsa << "não é RSA";
    QTest::newRow("legacy file without openssl.cfg") << "legacy-no-config" << "RC2-40"
                                                     << FailureCause::LegacyCipherUnavailable << "openssl.cfg";
#ifdef Q_OS_WIN
    // The message comes from the shell that looks for the tool, cmd on Windows and sh elsewhere,
    // so its wording differs.
    const QString toolNotFound = QStringLiteral("as an internal or external command");
#else
    const QString toolNotFound = QStringLiteral("openssl: not found");
#endif
    QTest::newRow("openssl not on the search path") << "no-openssl" << toolNotFound << FailureCause::ToolMissing
                                                    << "openssl não foi encontrado";
}

void BindingCodeTest::failsClearlyOnBadInput()
{
    QFETCH(QString, scenario);
    QFETCH(QString, toolMessage);
    QFETCH(FailureCause, cause);
    QFETCH(QString, description);

    QString certificate = QDir(m_certificateDir).filePath("certificado.p12");
    QString password = "senha";
    // Kept because one scenario empties the search path of the whole process. It is put back
    // straight after the run, before any check can leave the test early and spoil the ones that
    // follow.
    const QByteArray savedPath = qgetenv("PATH");
    QTemporaryDir emptyBinDir;

    if (scenario == "wrong-password") {
        QVERIFY(makePkcs12(m_rsa2048, certificate, {"outra senha"}));
    } else if (scenario == "random-bytes") {
        QByteArray noise(3000, '\0');
        // Made by a formula, so that a failure can be repeated with the same bytes: the first is
        // 13 and the second (7919 + 13) % 251 = 151.
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        writeFile(certificate, noise);
    } else if (scenario == "missing") {
        certificate = QDir(m_certificateDir).filePath("nao-existe.p12");
    } else if (scenario == "ec-key") {
        QVERIFY(makePkcs12(m_ec, certificate, {password}));
    } else if (scenario == "legacy-no-config") {
        QVERIFY(makePkcs12(m_rsa2048, certificate, {password, true}));
        // The file uses the old cipher, which the tool opens only with the providers that
        // openssl.cfg turns on.
        QVERIFY(QFile::remove(QDir(m_appDir->path()).filePath("openssl.cfg")));
    } else if (scenario == "no-openssl") {
        QVERIFY(makePkcs12(m_rsa2048, certificate, {password}));
#ifdef Q_OS_WIN
        QVERIFY(QFile::remove(QDir(m_appDir->path()).filePath("openssl.exe")));  // nor beside the program
#endif
        // The folder exists but is empty. The certificate was made above, while the real tool
        // could still be found.
        qputenv("PATH", QFile::encodeName(emptyBinDir.path()));
    }

    const BindingCodeOutcome result = sign(certificate, password);
    qputenv("PATH", savedPath);

    QVERIFY(!result.succeeded());
    QVERIFY(!result.succeeded());  // no code
    QVERIFY2(result.details().contains(toolMessage), qPrintable(result.details()));
    QCOMPARE(result.cause(), cause);
    QVERIFY2(result.explanation().contains(description), qPrintable(result.explanation()));
    // The message is written before the certificate is opened, so out.txt is complete in these
    // failures too, even when the certificate file does not exist.
    verifyMessageFile();
    verifyNoKeyLeftBehind();
}

#ifndef Q_OS_WIN
void BindingCodeTest::refusedBeforeAnyToolRuns_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("softwareHouseCnpj");
    QTest::addColumn<QString>("taxpayerCnpj");
    QTest::addColumn<FailureCause>("cause");
    // Tells at which step the refusal comes: the CNPJs are checked before out.txt is written, the
    // certificate's path after it.
    QTest::addColumn<bool>("messageWritten");

    auto cnpjRow = [](const char *name, const QString &sh, const QString &tp) {
        QTest::newRow(name) << "valid certificate" << sh << tp << FailureCause::InvalidCnpj << false;
    };
    // Leaves 13 digits, one short of a CNPJ.
    cnpjRow("a digit deleted from the taxpayer's CNPJ", softwareHouse, taxpayer.left(13));
    cnpjRow("a digit too many", softwareHouse + "1", taxpayer);
    cnpjRow("empty CNPJs", "", "");
    cnpjRow("8 digits", "12345678", taxpayer);
    cnpjRow("letters", softwareHouse, "9876543200011A");
    // Unicode counts these and the full-width ones below as digits, so a check by character class
    // would let them through. Only the ASCII digits 0 to 9 may pass.
    cnpjRow("Arabic-Indic digits", QString::fromUtf8("١٢٣٤٥٦٧٨٠٠٠١٩٥"), taxpayer);
    cnpjRow("full-width digits", softwareHouse, QString::fromUtf8("９８７６５４３２０００１１０"));
    cnpjRow("punctuation kept", "12.345.678/0001-95", taxpayer);
    cnpjRow("blank inside", "1234567800 0195", taxpayer);
    QTest::newRow("certificate path is a folder") << "folder" << softwareHouse << taxpayer
                                                  << FailureCause::CertificateIsFolder << true;
    QTest::newRow("certificate path is a named pipe") << "fifo" << softwareHouse << taxpayer
                                                      << FailureCause::NotARegularFile << true;
    QTest::newRow("certificate path is a device") << "device" << softwareHouse << taxpayer
                                                  << FailureCause::NotARegularFile << true;
    QTest::newRow("certificate a byte over the size limit") << "too-large" << softwareHouse << taxpayer
                                                            << FailureCause::FileTooLarge << true;
    QTest::newRow("disk full while out.txt is written") << "disk-full" << softwareHouse << taxpayer
                                                        << FailureCause::MessageFileNotWritten << false;
}

void BindingCodeTest::refusedBeforeAnyToolRuns()
{
    QFETCH(QString, scenario);
    QFETCH(QString, softwareHouseCnpj);
    QFETCH(QString, taxpayerCnpj);
    QFETCH(FailureCause, cause);
    QFETCH(bool, messageWritten);

    const QDir appDir(m_appDir->path());
    const QString marker = appDir.filePath("tool-ran");
    // Stands where the procedure looks for the tool first and leaves a file behind if it is run at
    // all. The test can then tell a refusal made beforehand from a tool that ran and failed.
    writeFile(appDir.filePath("openssl"), "#!/bin/sh\ntouch \"" + QFile::encodeName(marker) + "\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString certificate = makeCertificate("certificado.p12", {"senha"});
    if (scenario == "folder") {
        certificate = m_certificateDir;
    } else if (scenario == "fifo") {
        certificate = QDir(m_certificateDir).filePath("pipe.p12");
        // Opening a pipe that nobody writes to would block, and /dev/zero below never ends. These
        // two scenarios finish only if the kind of file is checked before its contents are read.
        QCOMPARE(mkfifo(QFile::encodeName(certificate).constData(), 0600), 0);
    } else if (scenario == "device") {
        certificate = "/dev/zero";
    } else if (scenario == "too-large") {
        // One byte past the limit, so the row also catches a comparison that is off by one.
        QVERIFY(QFile::resize(certificate, Core::maximumCertificateFileSize + 1));  // sparse: no disk taken
    }

    // A disk that fills up: every write past the first byte fails, as on a full disk.
    struct rlimit savedLimit {};
    const bool diskFull = scenario == "disk-full";
    if (diskFull) {
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &savedLimit), 0);
        // A write past the size limit raises SIGXFSZ, which ends the process by default. Once the
        // signal is ignored the write fails with an error instead, which the procedure can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit tiny = savedLimit;
        // Only the soft limit is lowered: the hard one stays, so the old value can be set again
        // after the run.
        tiny.rlim_cur = 1;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    }
    const BindingCodeOutcome result = sign(certificate, "senha", softwareHouseCnpj, taxpayerCnpj);
    // Lifted before the checks, since the limit holds for every file this process writes, the
    // test's own report included.
    if (diskFull)
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &savedLimit), 0);

    QCOMPARE(result.cause(), cause);
    QVERIFY(!result.succeeded());  // no code
    QVERIFY2(!causeDescription(cause).isEmpty(), "every cause is explained to the user");
    QVERIFY2(!QFileInfo::exists(marker), "no tool may run");
    if (messageWritten)
        verifyMessageFile();
    else  // neither a message of the wrong length nor a truncated one is left under the name
        QVERIFY(!QFileInfo::exists(appDir.filePath("out.txt")));
    verifyNoKeyLeftBehind();
}

void BindingCodeTest::unwritableMessageFileRunsNothing()
{
    const QDir appDir(m_appDir->path());
    // A folder that already has the message file's name makes the write fail for any user, even
    // one whom file permissions do not stop.
    QVERIFY(appDir.mkdir("out.txt"));
    const QString marker = appDir.filePath("tool-ran");
    writeFile(appDir.filePath("openssl"), "#!/bin/sh\ntouch \"" + QFile::encodeName(marker) + "\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString certificate = makeCertificate("certificado.p12", {"senha"});

    const BindingCodeOutcome result = sign(certificate, "senha");
    QCOMPARE(result.cause(), FailureCause::MessageFileNotWritten);
    QVERIFY(isProgramFailure(result.cause()));
    QVERIFY(!result.succeeded());  // no code
    const QString description = result.explanation();
    QVERIFY2(description.startsWith("Não foi possível gravar o arquivo de mensagem \"" + appDir.filePath("out.txt")
                                    + "\": "),
             qPrintable(description));
    // The quote, colon and blank that end the fixed part are three characters, so the text must go
    // on after them. The reason itself is not compared, because the system words it.
    QVERIFY2(description.size() > description.indexOf("\": ") + 3, "the system's reason is missing");
    QVERIFY(!QFileInfo::exists(marker));
    // The folder in the way must still be there: the procedure may not clear it to make room for
    // its file.
    QVERIFY(QFileInfo(appDir.filePath("out.txt")).isDir());
    verifyNoKeyLeftBehind();
}

#endif

// A key under the name pout.pem already lies in the program folder before the run starts. The run
// must succeed all the same and take that file away, which the last check confirms.
void BindingCodeTest::leftoverKeyFileIsRemoved()
{
    const QString leftover = QDir(m_appDir->path()).filePath("pout.pem");
    QVERIFY(QFile::copy(m_rsa2048.keyPem, leftover));
    const QString certificate = makeCertificate("certificado.p12", {"senha"});

    const BindingCodeOutcome result = sign(certificate, "senha");
    QVERIFY2(result.succeeded(), qPrintable(result.details()));
    verifyNoKeyLeftBehind();
}

void BindingCodeTest::repeatedRunsGiveTheSameResult()
{
    const QString certificate = makeCertificate("certificado.p12", {"senha"});
    const QString messagePath = QDir(m_appDir->path()).filePath("out.txt");
    // Longer than the 28 digits that replace it, so writing over it without cutting the file would
    // leave its end behind the message.
    writeFile(messagePath, "um texto antigo e mais longo do que a mensagem nova");

    const BindingCodeOutcome first = sign(certificate, "senha");
    const QByteArray firstMessage = readFile(messagePath);
    const BindingCodeOutcome second = sign(certificate, "senha");

    QVERIFY2(first.succeeded(), qPrintable(first.details()));
    // Equal codes are right only because this kind of signature has no random part. A scheme with
    // a random salt would give a different valid code on each run and break this check.
    QCOMPARE(second->code, first->code);
    QCOMPARE(firstMessage, expectedMessage);
    verifyMessageFile();
}

#ifndef Q_OS_WIN
void BindingCodeTest::secretsReachOnlyTheKeyExtractionTool()
{
    const QDir appDir(m_appDir->path());
    writeFile(appDir.filePath("openssl"), recordingOpenssl, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString log = QDir(m_work.path()).filePath("tool-invocations.log");
    QFile::remove(log);
    qputenv("GV_TEST_LOG", QFile::encodeName(log));
    const QString password = "Segredo-Único-9";
    const QString certificate = makeCertificate("certificado.p12", {password});

    const BindingCodeOutcome result = sign(certificate, password);
    qunsetenv("GV_TEST_LOG");

    QVERIFY2(result.succeeded(), qPrintable(result.details()));
    QVERIFY(verifyBindingCode(result->code, expectedMessage, m_rsa2048.certPem).verified);
    const QString invocations = QString::fromUtf8(readFile(log));
    QVERIFY2(!invocations.contains(password), "the password must never stand in a command's arguments");
    // This process's own environment must be clear of the password after the run, or every program
    // started later would inherit it.
    QVERIFY(qgetenv("GV_CERT_PASSWORD").isEmpty());

    const QStringList lines = invocations.split(u'\n', Qt::SkipEmptyParts);
    QStringList commands;
    for (const QString &line : lines) {
        // From "command=pkcs12 password-variable=set ..." the part before the first blank is
        // "command=pkcs12", and what follows its equals sign is "pkcs12".
        const QString command = line.section(u' ', 0, 0).section(u'=', 1);
        commands << command;
        const bool extraction = command == "pkcs12" || command == "rsa";
        // The record puts a blank between its fields, so "password-variable= " with the blank
        // matches only a variable that is not set. Without that blank it would match
        // "password-variable=set" too.
        QVERIFY2(line.contains(extraction ? "password-variable=set" : "password-variable= "), qPrintable(line));
        QVERIFY2(line.contains(extraction ? "path-variable=set" : "path-variable= "), qPrintable(line));
        QVERIFY2(line.contains(" conf=" + appDir.filePath("openssl.cfg") + " "), qPrintable(line));
        QVERIFY2(line.contains(" key-dir=drwx------ "), qPrintable(line));
        // The per-user runtime directory is the first choice for the key: owner-only, in memory.
        QVERIFY2(line.contains(" key-parent=" + m_runtimeDir + " "), qPrintable(line));
        QVERIFY2(line.contains(" umask=0077 "), qPrintable(line));  // the key file is born owner-only
    }
    // The tools of a pipeline run at the same time, so the order of their lines may change from
    // run to run. Sorting leaves only which tools ran, and how often, to compare.
    commands.sort();
    QCOMPARE(commands, QStringList({"dgst", "enc", "pkcs12", "rsa"}));
}

void BindingCodeTest::programAndWorkingFoldersApart_data()
{
    QTest::addColumn<QString>("programFolderName");

    QTest::newRow("plain name") << "programa";
    QTest::newRow("name with blanks") << "Meus Programas/gerador vinculação";
    QTest::newRow("name that would run commands") << "$(touch invadido) `touch invadido2`; 'a' \"b\" %PATH% & x";
}

void BindingCodeTest::programAndWorkingFoldersApart()
{
    // A program folder the user may not write into: the tool and openssl.cfg stay there,
    // out.txt and the tools' working directory go elsewhere.
    QFETCH(QString, programFolderName);
    const QDir programDir(QDir(m_appDir->path()).filePath(programFolderName));
    // One of the names holds a slash, so this makes two folders, one inside the other.
    QVERIFY(QDir().mkpath(programDir.path()));
    QVERIFY(installShippedOpensslConfig(programDir.path()));
    writeFile(programDir.filePath("openssl"), recordingOpenssl, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTemporaryDir workingDir;
    QVERIFY(workingDir.isValid());
    const QString log = QDir(m_work.path()).filePath("tool-invocations.log");
    QFile::remove(log);
    qputenv("GV_TEST_LOG", QFile::encodeName(log));
    // RC2-40 opens only with the providers that openssl.cfg turns on.
    const QString certificate = makeCertificate("legado.pfx", {"senha", true});

    const BindingCodeOutcome result = generateBindingCode({softwareHouse, taxpayer, certificate, "senha"},
                                                          programDir.path() + QLatin1Char('/'), workingDir.path());
    qunsetenv("GV_TEST_LOG");

    QVERIFY2(result.succeeded(), qPrintable(result.details()));
    QVERIFY(verifyBindingCode(result->code, expectedMessage, m_rsa2048.certPem).verified);
    QCOMPARE(result->messageFile, QDir(workingDir.path()).filePath("out.txt"));
    QCOMPARE(readFile(result->messageFile), expectedMessage);
    // The exact list shows that the run wrote nothing beside the program: neither the message nor
    // a key, nor a file made by the commands in the folder's name.
    QCOMPARE(programDir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"openssl", "openssl.cfg"}));
    QCOMPARE(QDir(workingDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList("out.txt"));

    // Every tool of both pipelines was the one beside the program, given its openssl.cfg.
    const QStringList lines = QString::fromUtf8(readFile(log)).split(u'\n', Qt::SkipEmptyParts);
    // Two tools extract the key, pkcs12 and rsa, and two make the code, dgst and enc.
    QCOMPARE(lines.size(), 4);
    for (const QString &line : lines)
        QVERIFY2(line.contains(" conf=" + programDir.filePath("openssl.cfg") + " "), qPrintable(line));
}

void BindingCodeTest::misbehavingToolIsNoSuccess_data()
{
    QTest::addColumn<QString>("misbehaviour");
    QTest::addColumn<QString>("shownInDiagnostics");

    // In this row and the next two the real tool still encodes a real signature. The procedure
    // therefore has to refuse the output for its form or for the exit status, not because a code
    // is lacking.
    QTest::newRow("a warning line before the code") << "warning-line" << "WARNING: can't open config file";
    QTest::newRow("exit status 1 after a valid-looking code") << "fails-after-code" << "=";
    QTest::newRow("a line end after the code") << "trailing-newline" << "=\n";
    // Nothing from the tool: the user still reads how each stage ended.
    QTest::newRow("no output at all")
        << "silent" << "O OpenSSL não escreveu nenhuma mensagem (códigos de saída: extração da chave 0, assinatura 0).";
    QTest::newRow("no output, exit status 3")
        << "silent-failure" << "(códigos de saída: extração da chave 0, assinatura 3)";
}

void BindingCodeTest::misbehavingToolIsNoSuccess()
{
    QFETCH(QString, misbehaviour);
    QFETCH(QString, shownInDiagnostics);

    writeFile(QDir(m_appDir->path()).filePath("openssl"), misbehavingOpenssl,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("GV_TEST_ENCODER", misbehaviour.toLatin1());
    const QString certificate = makeCertificate("certificado.p12", {"senha"});
    const BindingCodeOutcome result = sign(certificate, "senha");
    qunsetenv("GV_TEST_ENCODER");

    QVERIFY2(!result.succeeded(), qPrintable(result.succeeded() ? result->code : QString()));
    QVERIFY(!result.succeeded());  // no code
    // None of the causes the procedure knows fits these failures, so the details must carry what
    // the tool printed or how each stage ended.
    QCOMPARE(result.cause(), FailureCause::Unknown);
    QVERIFY2(result.details().contains(shownInDiagnostics), qPrintable(result.details()));
    verifyNoKeyLeftBehind();
}

void BindingCodeTest::copiesRacingInOneFolderEachSignTheirOwnPair()
{
    // The first copy signs only after the second has rewritten out.txt.
    writeFile(QDir(m_appDir->path()).filePath("openssl"), toolHeldAtSigning("exec openssl \"$@\""),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString certificate = makeCertificate("certificado.p12", {"senha"});

    QProcess *first = nullptr;
    QProcess *second = nullptr;
    raceTwoCopies(certificate, first, second);
    // The helper's failed checks do not stop this test, and the pointers may still be null.
    if (QTest::currentTestFailed())
        return;
    for (QProcess *probe : {first, second}) {
        QVERIFY(probe->waitForFinished(30000));
        QCOMPARE(probe->exitCode(), 0);
    }

    const QString firstCode = QString::fromLatin1(first->readAllStandardOutput());
    const QString secondCode = QString::fromLatin1(second->readAllStandardOutput());
    const VerificationOutcome firstVerdict = verifyBindingCode(firstCode, expectedMessage, m_rsa2048.certPem);
    QVERIFY2(firstVerdict.verified, qPrintable(firstVerdict.details));
    // The second copy signed for the other taxpayer, so its code must verify against the software
    // house's CNPJ followed by that one.
    const VerificationOutcome secondVerdict =
        verifyBindingCode(secondCode, (softwareHouse + otherTaxpayer).toLatin1(), m_rsa2048.certPem);
    QVERIFY2(secondVerdict.verified, qPrintable(secondVerdict.details));
    verifyNoKeyLeftBehind();
}

void BindingCodeTest::sharedMessageFileLetsARaceSignTheOtherPair()
{
    // The tool made to sign out.txt, the file both copies share, as a procedure without its
    // own copy of the message would: the first copy then signs the second copy's pair and
    // the tool reports success. Only a check against the certificate and the pair on the
    // screen can stop such a code (the window's tests show that it does).
    writeFile(QDir(m_appDir->path()).filePath("openssl"),
              toolHeldAtSigning("exec openssl dgst -sha256 -sign \"$4\" out.txt"),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString certificate = makeCertificate("certificado.p12", {"senha"});

    QProcess *first = nullptr;
    QProcess *second = nullptr;
    raceTwoCopies(certificate, first, second);
    if (QTest::currentTestFailed())
        return;
    for (QProcess *probe : {first, second})
        QVERIFY(probe->waitForFinished(30000));

    QCOMPARE(first->exitCode(), 0);
    const QString firstCode = QString::fromLatin1(first->readAllStandardOutput());
    // These two checks belong together: the code fails for the first copy's own pair and verifies
    // for the second copy's, so it is a sound signature of the wrong message and not a broken one.
    QVERIFY(!verifyBindingCode(firstCode, expectedMessage, m_rsa2048.certPem).verified);
    QVERIFY(verifyBindingCode(firstCode, (softwareHouse + otherTaxpayer).toLatin1(), m_rsa2048.certPem).verified);
}

void BindingCodeTest::killedRunLeavesNoToolRunningAndItsKeyIsSweptAway()
{
    const QString log = QDir(m_work.path()).filePath("tool-pids.log");
    QFile::remove(log);
    writeFile(QDir(m_appDir->path()).filePath("openssl"),
              "#!/bin/sh\necho \"$1 $$\" >> \"" + QFile::encodeName(log)
                  + "\"\nif [ \"$1\" = dgst ]; then sleep 60; fi\nexec openssl \"$@\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString certificate = makeCertificate("certificado.p12", {"senha"});

    QProcess *probe = startProbe(taxpayer, certificate);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("dgst "), 20000);  // the key is out, the signing waits
    const QStringList keyFolders = QDir(m_runtimeDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Exactly one key folder must exist at this point, with the key inside. Otherwise the sweep
    // checked below would have nothing to prove.
    QCOMPARE(keyFolders.size(), 1);
    QVERIFY(QFileInfo::exists(QDir(m_runtimeDir).filePath(keyFolders.first() + "/pout.pem")));

    ::kill(pid_t(probe->processId()), SIGKILL);
    QVERIFY(probe->waitForFinished(10000));

    QStringList pids;
    for (const QByteArray &line : readFile(log).split('\n')) {
        if (!line.isEmpty())
            pids << QString::fromLatin1(line.split(' ').last());
    }
    QVERIFY(pids.size() >= 3);  // pkcs12, rsa, dgst, and enc once it started
    // The tools need a moment to end after the program is killed, so each is given up to 10 s.
    for (const QString &pid : pids)
        QTRY_VERIFY2_WITH_TIMEOUT(processHasEnded(pid), qPrintable("tool still running: " + pid), 10000);

    // The killed run could not remove its key; the next run does.
    QCOMPARE(removeAbandonedKeyDirectories(), 1);
    verifyNoKeyLeftBehind();
}

void BindingCodeTest::startedRunSignsOnlyWhenFinished_data()
{
    // The value tells where the run is ended: during the extraction, once the key is out, or by
    // finish().
    QTest::addColumn<QString>("end");

    QTest::newRow("dropped while the key is extracted") << "drop-extracting";
    QTest::newRow("dropped between extraction and signature") << "drop-extracted";
    QTest::newRow("finished") << "finish";
}

void BindingCodeTest::startedRunSignsOnlyWhenFinished()
{
    QFETCH(QString, end);
    const QDir appDir(m_appDir->path());
    writeFile(appDir.filePath("openssl"), notingOpenssl, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString log = QDir(m_certificateDir).filePath("tools.log");
    qputenv("GV_TEST_LOG", QFile::encodeName(log));
    // The extra second in pkcs12 keeps the extraction going when the run is dropped below.
    if (end == "drop-extracting")
        qputenv("GV_TEST_SLOW", "1");
    const QString messagePath = appDir.filePath("out.txt");
    writeFile(messagePath, "a mensagem anterior");
    const QString certificate = makeCertificate("certificado.p12", {"senha"});

    std::unique_ptr<BindingCodeRun> run =
        BindingCodeRun::start({softwareHouse, taxpayer, certificate, "senha"}, appDir.path() + QLatin1Char('/'),
                              appDir.path() + QLatin1Char('/'));
    QCOMPARE(run->message(), expectedMessage);
    // The run already holds the new message, but the file keeps its old text until finish(). A run
    // that is dropped thus leaves the earlier message as it was.
    QCOMPARE(readFile(messagePath), QByteArray("a mensagem anterior"));  // named only when finished
    if (end == "drop-extracted") {
        const auto keyIsOut = [this] {
            const QStringList folders = QDir(m_runtimeDir).entryList({"gerador-vinculacao-*"}, QDir::Dirs);
            // Waits for the closing line of the key, which is written last. The file's mere
            // existence would not do, as the tool may still be writing it.
            return folders.size() == 1
                   && readFile(QDir(m_runtimeDir).filePath(folders.first() + "/pout.pem")).contains("END PRIVATE KEY");
        };
        QTRY_VERIFY_WITH_TIMEOUT(keyIsOut(), 20000);
    }
    std::optional<BindingCodeOutcome> outcome;
    if (end == "finish")
        outcome = run->finish();
    // Destroying the run is what drops it when finish() was not called. It has to happen before
    // the log is read and the folders are looked at, since the extraction may still be going on
    // until then.
    run.reset();
    qunsetenv("GV_TEST_LOG");
    qunsetenv("GV_TEST_SLOW");

    QStringList tools = QString::fromLatin1(readFile(log)).split(u'\n', Qt::SkipEmptyParts);
    tools.sort();
    if (outcome) {
        QVERIFY2(outcome->succeeded(), qPrintable(outcome->details()));
        QVERIFY(verifyBindingCode((*outcome)->code, expectedMessage, m_rsa2048.certPem).verified);
        verifyMessageFile();
        QCOMPARE(tools, QStringList({"dgst", "enc", "pkcs12", "rsa"}));
    } else {
        // The extraction was let end, and the signing shell let go before it ran any tool.
        QCOMPARE(readFile(messagePath), QByteArray("a mensagem anterior"));
        QCOMPARE(tools, QStringList({"pkcs12", "rsa"}));
    }
    // Neither way of ending the run may leave a child behind, whether still running or not yet
    // waited for.
    QVERIFY2(childProcesses().isEmpty(), qPrintable(childProcesses().join(", ")));
    verifyNoKeyLeftBehind();
}

#endif

void BindingCodeTest::liveAndHalfMadeKeyFoldersAreLeftAlone()
{
    // The object has to stay alive until the checks are done, because it is what marks the folder
    // as in use.
    const std::unique_ptr<KeyDirectory> live = KeyDirectory::create();
    QVERIFY(live);
    QVERIFY(live->path().startsWith(m_runtimeDir));
    // Has the prefix the sweep goes by but nothing inside, like a folder that another copy has
    // only just made. Removing it could take the folder from under a run that is starting.
    const QString halfMade = QDir(m_runtimeDir).filePath("gerador-vinculacao-sem-trava");
    QVERIFY(QDir().mkpath(halfMade));

    QCOMPARE(removeAbandonedKeyDirectories(), 0);
    QVERIFY(QFileInfo::exists(live->path()));
    QVERIFY(QFileInfo::exists(halfMade));
    // The sweep rightly leaves this folder, so the test removes it; otherwise
    // verifyNoKeyLeftBehind would report it in the tests that follow.
    QVERIFY(QDir(halfMade).removeRecursively());
}

void BindingCodeTest::keyFolderIsTheUsersAlone()
{
    const std::unique_ptr<KeyDirectory> directory = KeyDirectory::create();
    QVERIFY(directory);
#ifdef Q_OS_WIN
    // One entry, for this user, and nothing inherited from the temporary folder above.
    const std::unique_ptr<char[]> user = currentUser();
    QVERIFY(user);
    const std::wstring path = QDir::toNativeSeparators(directory->path()).toStdWString();
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // list points into the memory of descriptor and has no life of its own. All that is needed is
    // therefore worked out before LocalFree, and the checks come after it, so that a failed one
    // does not skip the release.
    QCOMPARE(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                   nullptr, &descriptor),
             DWORD(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool controlRead = GetSecurityDescriptorControl(descriptor, &control, &revision);
    void *entry = nullptr;
    // The order matters: a null list means that no access list is set, and the entry is fetched
    // only when it is the sole one. Otherwise entry stays null, and forTheUser stops at oneEntry
    // before it reads through it.
    const bool oneEntry = list && list->AceCount == 1 && GetAce(list, 0, &entry);
    const auto *allowed = static_cast<const ACCESS_ALLOWED_ACE *>(entry);
    const bool forTheUser = oneEntry && allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE
        && EqualSid(const_cast<DWORD *>(&allowed->SidStart), reinterpret_cast<TOKEN_USER *>(user.get())->User.Sid);
    LocalFree(descriptor);
    QVERIFY(controlRead);
    // Wine makes a folder's access list up from its Unix mode and keeps none of its own.
    const char *wineKeepsNoList = "Wine keeps no access list of a folder";
    // An expected failure covers only the next check, so it is announced again before each of the
    // three. With Continue the test goes on to the others.
    if (runningUnderWine())
        QEXPECT_FAIL("", wineKeepsNoList, Continue);
    QVERIFY2(control & SE_DACL_PROTECTED, "the folder takes entries from the one above");
    if (runningUnderWine())
        QEXPECT_FAIL("", wineKeepsNoList, Continue);
    QVERIFY2(oneEntry, "the folder's access list has other entries");
    if (runningUnderWine())
        QEXPECT_FAIL("", wineKeepsNoList, Continue);
    QVERIFY2(forTheUser, "the entry is not the running user's");
#else
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions permissions = QFileInfo(directory->path()).permissions();
    // Masks out the owner's bits, so any single right for the group or for others fails. The next
    // check makes sure that the owner still has all three, without which no key could be written
    // there.
    QCOMPARE(permissions & others, QFile::Permissions());
    QVERIFY(permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
#endif
}

#ifdef Q_OS_WIN
void BindingCodeTest::killedRunLeavesNoToolRunning()
{
    // Tools that note their process and wait, as if stuck: the program is killed meanwhile.
    QVERIFY(QFile::remove(QDir(m_appDir->path()).filePath("openssl.exe")));
    QVERIFY(QFile::copy(QStringLiteral(GV_WAITING_TOOL), QDir(m_appDir->path()).filePath("openssl.exe")));
    const QString log = QDir(m_work.path()).filePath("tool-pids.log");
    QFile::remove(log);
    qputenv("GV_TEST_LOG", QFile::encodeName(QDir::toNativeSeparators(log)));
    const QString certificate = makeCertificate("certificado.p12", {"senha"});

    QProcess *probe = startProbe(taxpayer, certificate);
    // The probe was given a copy of the environment when it started, so clearing the variable here
    // does not take the log from its tools.
    qunsetenv("GV_TEST_LOG");
    // Windows starts both tools of the pipeline at once; Wine's cmd only the first.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("pkcs12 "), 20000);
    probe->kill();  // TerminateProcess: the program gets no chance to end anything itself
    QVERIFY(probe->waitForFinished(10000));

    QStringList pids;
    for (const QByteArray &line : readFile(log).split('\n')) {
        // The tool writes its log in text mode, which ends lines with a carriage return and a line
        // feed on Windows. Trimming removes the first, which would otherwise stick to the process
        // number and keep it from being read as one.
        if (!line.trimmed().isEmpty())
            pids << QString::fromLatin1(line.trimmed().split(' ').last());
    }
    QVERIFY(!pids.isEmpty());
    for (const QString &pid : pids)
        QTRY_VERIFY2_WITH_TIMEOUT(processHasEnded(pid), qPrintable("tool still running: " + pid), 10000);
}
#endif

// Gives the tests a QCoreApplication, whose folder installShippedTool asks for, but no window
// system. The moc file is included after it because the test class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(BindingCodeTest)
#include "tst_binding_code.moc"
