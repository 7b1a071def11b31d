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

} // namespace

// Either program, merely started, removes the key folders that killed runs left behind,
// each with the decrypted key it may hold, and leaves alone those of runs still going.
class ProgramStartTest : public QObject
{
    Q_OBJECT

private slots:
    void abandonedKeyFoldersGoAtStart_data();
    void abandonedKeyFoldersGoAtStart();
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

QTEST_GUILESS_MAIN(ProgramStartTest)
#include "tst_program_start.moc"
