#include "signing/message_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Signing;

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
    QTest::addColumn<QString>("programFolder");  // "readable" or "writable"
    QTest::addColumn<QString>("decision");       // "injected" or "system": who says whether it is writable
    QTest::addColumn<bool>("besideTheProgram");

    QTest::newRow("writable, as the system says") << "writable" << "system" << true;
    QTest::newRow("read-only, as the system says") << "readable" << "system" << false;
    QTest::newRow("writable, told") << "writable" << "injected" << true;
    QTest::newRow("read-only, told") << "readable" << "injected" << false;
}

void MessageFolderTest::folderForOutTxt()
{
    QFETCH(QString, programFolder);
    QFETCH(QString, decision);
    QFETCH(bool, besideTheProgram);

    const QString programDir = m_programDir->path() + QLatin1Char('/');
    const bool writable = programFolder == "writable";
    if (!writable)
        QVERIFY(QFile::setPermissions(programDir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    if (decision == "system" && !writable && QFileInfo(programDir).isWritable())
        QSKIP("this user writes into read-only folders (root); tests/package checks it as an unprivileged user");

    const QString folder = decision == "system" ? messageFolder(programDir) : messageFolder(programDir, writable);

    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY2(data.startsWith(m_dataRoot + QLatin1Char('/')), qPrintable(data));
    if (besideTheProgram) {
        QCOMPARE(folder, programDir);
        QVERIFY(!QFileInfo::exists(data));  // nothing made for nothing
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
