#include "tool_procedure/message_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ToolProcedure;

class MessageFolderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void folderForOutTxt_data();
    void folderForOutTxt();
    void dataFolderThatCannotBeMade();

private:
    QTemporaryDir m_home;  // the user's data folder lies under it
    QString m_dataRoot;    // that, or on Windows the data folder of Qt's test mode
    std::unique_ptr<QTemporaryDir> m_programDir;
};

void MessageFolderTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName("zorvel");
    QCoreApplication::setApplicationName("gerador-vinculacao");
#ifdef Q_OS_WIN
    // Windows's folders do not follow HOME.
    m_dataRoot = QFileInfo(QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).path()).path();
    QVERIFY2(m_dataRoot.endsWith("/qttest"), qPrintable(m_dataRoot));
#else
    m_dataRoot = m_home.path();
#endif
}

void MessageFolderTest::init()
{
    m_programDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_programDir->isValid());
    QVERIFY(QDir(m_dataRoot).removeRecursively());
    QVERIFY(QDir().mkpath(m_dataRoot));
}

void MessageFolderTest::cleanup()
{
    QFile::setPermissions(m_programDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_programDir.reset();
}

void MessageFolderTest::folderForOutTxt_data()
{
    QTest::addColumn<QString>("programFolder");  // "readable", "writable" or "refusing"
    QTest::addColumn<QString>("decision");       // "injected" or "system": who says whether it is writable
    QTest::addColumn<bool>("besideTheProgram");

    QTest::newRow("writable, as the system says") << "writable" << "system" << true;
    QTest::newRow("read-only, as the system says") << "readable" << "system" << false;
    QTest::newRow("writable, told") << "writable" << "injected" << true;
    QTest::newRow("read-only, told") << "readable" << "injected" << false;
    // Made by ctest (support/refusing_folder.sh): no file can be made there, even by root,
    // and under Wine whatever Qt's permission check says, as with Program Files's access
    // list on Windows.
    QTest::newRow("refuses new files, as tried") << "refusing" << "system" << false;
}

void MessageFolderTest::folderForOutTxt()
{
    QFETCH(QString, programFolder);
    QFETCH(QString, decision);
    QFETCH(bool, besideTheProgram);

    QString programDir = m_programDir->path() + QLatin1Char('/');
    if (programFolder == "refusing") {
        programDir = qEnvironmentVariable("GV_REFUSING_FOLDER");
        QVERIFY2(!programDir.isEmpty(), "GV_REFUSING_FOLDER names no folder (ctest makes one)");
        QVERIFY2(QFileInfo(programDir).isDir(), qPrintable(programDir));
    }
    const bool writable = programFolder == "writable";
    const bool readOnly = programFolder == "readable";
    if (readOnly)
        QVERIFY(QFile::setPermissions(programDir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    if (decision == "system" && readOnly && QFileInfo(programDir).isWritable())
        QSKIP("this user writes into read-only folders (root); tests/package checks it as an unprivileged user");

    const QString folder = decision == "system" ? messageFolder(programDir) : messageFolder(programDir, writable);

    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY2(data.startsWith(m_dataRoot + QLatin1Char('/')), qPrintable(data));
    if (besideTheProgram) {
        QCOMPARE(folder, programDir);
        QVERIFY(!QFileInfo::exists(data));  // nothing made for nothing
        // Nor anything left where the program's folder was tried.
        QCOMPARE(QDir(programDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    } else {
        QCOMPARE(folder, data);
        QVERIFY(QFileInfo(folder).isDir());
        QFile probe(QDir(folder).filePath("out.txt"));
        QVERIFY2(probe.open(QIODevice::WriteOnly), qPrintable(probe.errorString()));
    }
}

void MessageFolderTest::dataFolderThatCannotBeMade()
{
    // A file where a folder of the path should be: the path still comes back, so the
    // signing reports the file it could not write and why.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString blocker = QFileInfo(data).path();
    QVERIFY(QDir().mkpath(QFileInfo(blocker).path()));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const QString folder = messageFolder(m_programDir->path(), false);
    QCOMPARE(folder, data);
    QVERIFY(!QFileInfo::exists(folder));
}

QTEST_GUILESS_MAIN(MessageFolderTest)
#include "tst_message_folder.moc"
