// The Windows procedure, with the portable folder's openssl.exe run through cmd.exe, signs
// the certificates that Linux made and gives the very bytes Linux gave.
//   GV_LINUX_CODES      the folder make_linux_codes.sh filled
//   GV_PORTABLE_FOLDER  the portable folder, as `cmake --install` lays it out

#include "tool_procedure/binding_code.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ToolProcedure;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class SameCodeAsLinuxTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signsAsLinuxDoes_data();
    void signsAsLinuxDoes();

private:
    QDir m_codes;
    QString m_portableFolder;
};

void SameCodeAsLinuxTest::initTestCase()
{
    m_codes.setPath(qEnvironmentVariable("GV_LINUX_CODES"));
    m_portableFolder = qEnvironmentVariable("GV_PORTABLE_FOLDER");
    QVERIFY2(m_codes.exists(QStringLiteral("modern/code")), "GV_LINUX_CODES names no folder of Linux codes");
    QVERIFY2(QFileInfo(QDir(m_portableFolder).filePath(QStringLiteral("openssl.exe"))).isFile(),
             "GV_PORTABLE_FOLDER names no portable folder");
    // Nothing from outside may point the tool at its modules: the folder must carry them.
    QVERIFY(!qEnvironmentVariableIsSet("OPENSSL_MODULES"));
}

void SameCodeAsLinuxTest::signsAsLinuxDoes_data()
{
    QTest::addColumn<QString>("name");  // the case's folder

    QTest::newRow("modern PKCS #12") << "modern";
    QTest::newRow("legacy RC2-40 export") << "legacy";
    QTest::newRow("password with accents") << "accented-password";
    QTest::newRow("legacy export, password with accents") << "legacy-accented-password";
    QTest::newRow("path with blanks, & and %") << "blanks-and-ampersand";
    QTest::newRow("path with accents") << "accented-path";
    QTest::newRow("wrong password is a failure") << "wrong-password";
}

void SameCodeAsLinuxTest::signsAsLinuxDoes()
{
    QFETCH(QString, name);
    const QDir folder(m_codes.filePath(name));
    const QString certificate = m_codes.filePath(QString::fromUtf8(readFile(folder.filePath("certificate"))));
    const QString password = QString::fromUtf8(readFile(folder.filePath("password")));
    QVERIFY(QFileInfo(certificate).isFile());
    QTemporaryDir workingDir;
    QVERIFY(workingDir.isValid());

    const BindingCodeOutcome result =
        generateBindingCode({"12345678000195", "11222333000181", QDir::toNativeSeparators(certificate), password},
                            m_portableFolder + QLatin1Char('/'), workingDir.path());

    QCOMPARE(readFile(QDir(workingDir.path()).filePath("out.txt")), QByteArray("1234567800019511222333000181"));
    if (folder.exists("failure")) {  // the only failing case: a wrong password
        QVERIFY2(result.cause() == FailureCause::WrongPassword, qPrintable(result.details()));
        QVERIFY(!result.succeeded());  // no code
        return;
    }
    QVERIFY2(result.succeeded(), qPrintable(result.details()));
    QCOMPARE(result->code.toLatin1(), readFile(folder.filePath("code")));
    // Nothing of the key is left in the working folder.
    QCOMPARE(QDir(workingDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList("out.txt"));
}

QTEST_GUILESS_MAIN(SameCodeAsLinuxTest)
#include "tst_same_code_as_linux.moc"
