#include "cli_fixture.h"
#include "process_start.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray keyText = "-----BEGIN PRIVATE KEY-----\nnao e uma chave de verdade\n-----END PRIVATE KEY-----\n";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray mapsOf(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// True while process `pid` is blocked in a read of its standard input (the system call
// read, number 0 on x86-64, of descriptor 0).
bool readsStandardInput(qint64 pid)
{
    QFile call(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!call.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> words = call.readAll().split(' ');
    return words.size() > 1 && words.at(0) == "0" && words.at(1) == "0x0";
}

// What only a certificate at a PSC needs: Qt's network module, the Kerberos and GSSAPI
// libraries it brings, the system's proxy library, and the module that carries them.
const QList<QByteArray> networkLibraries{"libQt6Network.so", "libgssapi_krb5.so", "libkrb5.so",
                                         "libk5crypto.so",   "libproxy.so",       "gerador-vinculacao-psc"};

} // namespace

// Either program, merely started, removes the key folders that killed runs left behind,
// each with the decrypted key it may hold, and leaves alone those of runs still going.
class ProgramStartTest : public QObject
{
    Q_OBJECT

private slots:
    void abandonedKeyFoldersGoAtStart_data();
    void abandonedKeyFoldersGoAtStart();
    void onlyWhatTheRunUsesIsLoaded_data();
    void onlyWhatTheRunUsesIsLoaded();
};

void ProgramStartTest::abandonedKeyFoldersGoAtStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("waitsForItsUser");  // ended by the test once the folder is gone

    QTest::newRow("command line, asked for its help") << GV_CLI_PROGRAM << QStringList{"--ajuda"} << false;
    QTest::newRow("window") << GV_WINDOW_PROGRAM << QStringList() << true;
}

void ProgramStartTest::abandonedKeyFoldersGoAtStart()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, waitsForItsUser);

    QTemporaryDir runtime;  // the per-user runtime folder, where the key folders go first
    QVERIFY(runtime.isValid());
    const QDir runtimeDir(runtime.path());

    // A run killed mid-way: its lock file names a process that has ended, as QLockFile
    // writes it (process, program, machine).
    QProcess ended;
    QVERIFY(startProcess(ended, QStringLiteral("true"), {}));
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished());
    const QString abandoned = runtimeDir.filePath("gerador-vinculacao-abandonada");
    QVERIFY(runtimeDir.mkdir("gerador-vinculacao-abandonada"));
    QVERIFY(writeFile(abandoned + "/run.lock", QByteArray::number(endedPid) + "\ngerador-vinculacao\n"
                                                   + QSysInfo::machineHostName().toUtf8() + "\n"));
    QVERIFY(writeFile(abandoned + "/pout.pem", keyText));

    // A run still going: this test holds its lock.
    const QString live = runtimeDir.filePath("gerador-vinculacao-viva");
    QVERIFY(runtimeDir.mkdir("gerador-vinculacao-viva"));
    QLockFile liveLock(live + "/run.lock");
    QVERIFY(liveLock.tryLock(0));
    QVERIFY(writeFile(live + "/pout.pem", keyText));

    QProcess started;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    started.setProcessEnvironment(environment);
    started.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QVERIFY(startProcess(started, program, arguments));
    if (waitsForItsUser) {
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(abandoned), 20000);
        QCOMPARE(started.state(), QProcess::Running);  // gone at start, not at the end
        started.kill();
        QVERIFY(started.waitForFinished());
    } else {
        QVERIFY(started.waitForFinished(60000));
        QCOMPARE(started.exitCode(), 0);
        QVERIFY2(!QFileInfo::exists(abandoned), "the killed run's key is still there");
    }
    QCOMPARE(QFile(live + "/pout.pem").size(), keyText.size());
}

// A run that uses no certificate at a PSC maps none of the libraries that reach one: they
// are loaded with the PSC module the first time a PSC is called. Nor does the window load
// Qt's image plugins for its own PNG icons and logo.
void ProgramStartTest::onlyWhatTheRunUsesIsLoaded_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("command line, waiting for a PKCS #12's password") << false;
    QTest::newRow("window, shown") << true;
}

void ProgramStartTest::onlyWhatTheRunUsesIsLoaded()
{
    QFETCH(bool, window);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcess started;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", work.path());
    started.setProcessEnvironment(environment);
    started.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (window) {
        QVERIFY(startProcess(started, GV_WINDOW_PROGRAM, {}));
        // Shown once its platform is loaded and its events are all handled.
        QTRY_VERIFY_WITH_TIMEOUT(mapsOf(started.processId()).contains("libqoffscreen.so"), 20000);
        QTest::qWait(1500);
    } else {
        CertificateKey company;
        QString pkcs12;
        QVERIFY(makeCompanyCertificate(work.path(), QStringLiteral("SOFTWARE HOUSE"), QStringLiteral("16716114000172"),
                                       company, pkcs12));
        QVERIFY(startProcess(started, GV_CLI_PROGRAM,
                             {"--software-house", "16716114000172", "--contribuinte", "11222333000181",
                              "--certificado", pkcs12, "--senha-stdin"}));
        QTRY_VERIFY_WITH_TIMEOUT(readsStandardInput(started.processId()), 20000);
    }
    const QByteArray maps = mapsOf(started.processId());
    QCOMPARE(started.state(), QProcess::Running);
    QVERIFY(maps.contains("libQt6Core.so"));  // the maps were read
    for (const QByteArray &library : networkLibraries)
        QVERIFY2(!maps.contains(library), library.constData());
    QVERIFY2(!maps.contains("/imageformats/"), maps.constData());
    started.kill();
    QVERIFY(started.waitForFinished());
}

QTEST_GUILESS_MAIN(ProgramStartTest)
#include "tst_program_start.moc"
