#include "signing/command_runner.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Signing;

class CommandRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void capturesOutput_data();
    void capturesOutput();
    void commandNotFoundGoesToTheResult();
    void missingWorkingDirectoryStartsNothing();
    void runsInTheWorkingDirectoryWithTheGivenEnvironment();
};

static QString numberedLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("linha %1 da saída\n").arg(i);
    return text;
}

void CommandRunnerTest::capturesOutput_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("silent command") << "true" << QString() << 0;
    QTest::newRow("output over 255 bytes, in order")
        << "i=0; while [ $i -lt 300 ]; do printf 'linha %d da sa\\303\\255da\\n' $i; i=$((i+1)); done"
        << numberedLines(300) << 0;
    QTest::newRow("stdout and stderr interleaved in arrival order")
        << "printf um; printf dois >&2; printf tres; printf quatro >&2" << "umdoistresquatro" << 0;
    QTest::newRow("multi-byte character split between two reads")
        << "printf 'a\\303'; sleep 0.3; printf '\\247\\303\\243o'" << QString::fromUtf8("ação") << 0;
    QTest::newRow("bytes after a zero byte are kept")
        << "printf 'a\\000b'" << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << 0;
    QTest::newRow("standard input is empty, never the terminal") << "cat; echo fim" << "fim\n" << 0;
    QTest::newRow("exit code reported") << "echo falhou >&2; exit 3" << "falhou\n" << 3;
}

void CommandRunnerTest::capturesOutput()
{
    QFETCH(QString, command);
    QFETCH(QString, expected);
    QFETCH(int, exitCode);

    const CommandOutput output = GetDosOutput(command, QDir::tempPath());
    QVERIFY(output.started);
    QCOMPARE(output.text, expected);
    QCOMPARE(output.exitCode, exitCode);
}

void CommandRunnerTest::commandNotFoundGoesToTheResult()
{
    // Each shell words it its own way; what matters is that the command is named.
    const CommandOutput output = GetDosOutput("comando_que_nao_existe_gv", QDir::tempPath());
    QVERIFY(output.started);
    QVERIFY2(output.text.contains("comando_que_nao_existe_gv"), qPrintable(output.text));
    QVERIFY2(output.text.contains("not found"), qPrintable(output.text));
    QCOMPARE(output.exitCode, 127);
}

void CommandRunnerTest::missingWorkingDirectoryStartsNothing()
{
    QTemporaryDir parent;
    const QString missing = QDir(parent.path()).filePath("nao-existe");
    const CommandOutput output = GetDosOutput("touch marca; echo rodou", missing);
    QVERIFY(!output.started);
    QVERIFY(output.text.isEmpty());
    QVERIFY(!QFileInfo::exists(QDir(parent.path()).filePath("marca")));
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("marca")));
}

void CommandRunnerTest::runsInTheWorkingDirectoryWithTheGivenEnvironment()
{
    QTemporaryDir work;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GV_RUNNER_VALUE", "valor & \"aspas\" $HOME");
    const CommandOutput output = GetDosOutput("pwd; printf '%s' \"$GV_RUNNER_VALUE\"", work.path(), environment);
    QCOMPARE(output.text, QDir(work.path()).canonicalPath() + "\nvalor & \"aspas\" $HOME");
}

QTEST_GUILESS_MAIN(CommandRunnerTest)
#include "tst_command_runner.moc"
