// The arguments the uninstall launcher passes on: the ones given, less any `_?=FOLDER`,
// quoted or not, wherever it is, the rest kept as given.
#include <QtTest>

#include "folder_argument.h"

class UninstallArgumentsTest : public QObject {
    Q_OBJECT
private slots:
    void folderArgumentsDropped_data();
    void folderArgumentsDropped();
};

void UninstallArgumentsTest::folderArgumentsDropped_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("passedOn");
    QTest::newRow("none") << QString() << QString();
    QTest::newRow("options alone") << "/S /REMOVERDADOS" << "/S /REMOVERDADOS";
    QTest::newRow("unquoted, last") << "/S _?=C:\\Gerador" << "/S";
    QTest::newRow("unquoted with blanks, the rest of the line")
        << "/S _?=C:\\Programas Z\\Gerador /REMOVERDADOS" << "/S";
    QTest::newRow("unquoted, first") << "_?=C:\\Gerador /S" << QString();
    QTest::newRow("quoted, last, as Python and PowerShell pass it")
        << "/S \"_?=C:\\Programas Z\\Gerador de Vinculação\"" << "/S";
    QTest::newRow("quoted, first") << "\"_?=C:\\Programas Z\\Gerador\" /S" << "/S";
    QTest::newRow("quoted, between options, blanks kept")
        << "/S\t\"_?=C:\\Programas Z\\Gerador\"  /REMOVERDADOS" << "/S  /REMOVERDADOS";
    QTest::newRow("quoted twice") << "\"_?=C:\\A B\" /S \"_?=C:\\C D\"" << "/S";
    QTest::newRow("quoted, unclosed") << "/S \"_?=C:\\Programas Z" << "/S";
    QTest::newRow("inside another quoted argument, kept")
        << "\"/X=a _?=b\" /S" << "\"/X=a _?=b\" /S";
    QTest::newRow("quoted blanks of another argument, kept")
        << "\"/X=a b\" _?=C:\\Gerador" << "\"/X=a b\"";
    QTest::newRow("not at an argument's start, kept") << "/S a_?=b" << "/S a_?=b";
}

void UninstallArgumentsTest::folderArgumentsDropped()
{
    QFETCH(QString, given);
    QFETCH(QString, passedOn);
    QCOMPARE(QString::fromStdWString(UninstallLauncher::withoutFolderArguments(given.toStdWString())), passedOn);
}

QTEST_GUILESS_MAIN(UninstallArgumentsTest)
#include "tst_uninstall_arguments.moc"
