/*
 * Runs real command lines through the system's shell and checks the text, exit code and problem
 * that come back in a CommandOutput. Most tests use GetDosOutput, which does the whole run in one
 * call; the last one uses StartedCommand, where starting, releasing and finishing are separate
 * steps. The command lines are written twice, for cmd.exe and for a POSIX shell, as quoting, line
 * ends and exit codes differ. Tests that leave files behind work in temporary directories, so no
 * state passes from one to another.
 */
#include "tool_procedure/command_runner.h"
#include "wine_detection.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace ToolProcedure;

class CommandRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void capturesOutput_data();
    void capturesOutput();
    void commandNotFoundGoesToTheResult();
    void missingWorkingDirectoryStartsNothing();
#ifndef Q_OS_WIN
    // Left out on Windows, as its definition is: the test relies on a POSIX signal.
    void shellKilledIsReported();
#endif
    void runsInTheWorkingDirectoryWithTheGivenEnvironment();
    void heldLineRunsOnlyOnceReleased_data();
    void heldLineRunsOnlyOnceReleased();
};

#ifdef Q_OS_WIN
// cmd.exe ends every line it writes with CR LF.
const QString lineEnd = QStringLiteral("\r\n");
#else
const QString lineEnd = QStringLiteral("\n");
#endif

static QString numberedLines(int count, const QString &text)
{
    QString lines;
    for (int i = 0; i < count; ++i)
        lines += text.arg(i) + lineEnd;
    return lines;
}

void CommandRunnerTest::capturesOutput_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("input");  // null: the null device
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("exitCode");

#ifdef Q_OS_WIN
    QTest::newRow("silent command") << "rem" << QByteArray() << QString() << 0;
    QTest::newRow("output over 255 bytes, in order")
        << "for /L %i in (0,1,299) do @echo linha %i da saida" << QByteArray()
        << numberedLines(300, QStringLiteral("linha %1 da saida")) << 0;
    // No space stands before each &, because cmd's echo would write it as part of the line.
    QTest::newRow("stdout and stderr interleaved in arrival order")
        << "echo um& echo dois>&2& echo tres& echo quatro>&2" << QByteArray()
        << "um\r\ndois\r\ntres\r\nquatro\r\n" << 0;
    // The tool the programs run reads standard input to its end, bytes as they are.
    QTest::newRow("standard input is empty, never the console")
        << "openssl base64 -e& echo fim" << QByteArray() << "fim\r\n" << 0;
    // The input is 35 bytes, which makes 48 Base64 characters. That is below the 64 at which
    // openssl breaks lines, so a single line end is expected.
    QTest::newRow("standard input given is read to its end")
        << "openssl base64 -e" << QByteArray("senha com acentuação\noutra linha\n")
        << QString::fromLatin1(QByteArray("senha com acentuação\noutra linha\n").toBase64()) + lineEnd << 0;
    // cmd strips the first and the last quote of a line with more than two of them.
    QTest::newRow("a line that starts with a quoted program and holds more quotes")
        << "\"%SystemRoot%\\system32\\cmd.exe\" /D /C echo \"a & b\" \"c\"" << QByteArray()
        << "\"a & b\" \"c\"\r\n" << 0;
    QTest::newRow("exit code reported") << "echo falhou>&2& exit 3" << QByteArray() << "falhou\r\n" << 3;
#else
    QTest::newRow("silent command") << "true" << QByteArray() << QString() << 0;
    // The loop writes 5890 bytes, far more than one 255-byte read. The octal escapes are the two
    // UTF-8 bytes of "í", which keeps the command line itself in ASCII.
    QTest::newRow("output over 255 bytes, in order")
        << "i=0; while [ $i -lt 300 ]; do printf 'linha %d da sa\\303\\255da\\n' $i; i=$((i+1)); done"
        << QByteArray() << numberedLines(300, QStringLiteral("linha %1 da saída")) << 0;
    QTest::newRow("stdout and stderr interleaved in arrival order")
        << "printf um; printf dois >&2; printf tres; printf quatro >&2" << QByteArray() << "umdoistresquatro" << 0;
    // The pause lets the first read end after \303, the first half of "ç". The decoder must hold
    // that byte until \247 arrives; decoding each read by itself would spoil the letter.
    QTest::newRow("multi-byte character split between two reads")
        << "printf 'a\\303'; sleep 0.3; printf '\\247\\303\\243o'" << QByteArray() << QString::fromUtf8("ação") << 0;
    // The expected text is joined from parts with QChar(0), so that its length does not depend on
    // a zero-terminated string.
    QTest::newRow("bytes after a zero byte are kept")
        << "printf 'a\\000b'" << QByteArray() << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << 0;
    // cat returns at once when its input is empty. With an inherited terminal it would wait for
    // someone to type.
    QTest::newRow("standard input is empty, never the terminal") << "cat; echo fim" << QByteArray() << "fim\n" << 0;
    QTest::newRow("standard input given is read to its end")
        << "cat; echo fim" << QByteArray("senha com acentuação\noutra linha\n")
        << QString::fromUtf8("senha com acentuação\noutra linha\nfim\n") << 0;
    QTest::newRow("exit code reported") << "echo falhou >&2; exit 3" << QByteArray() << "falhou\n" << 3;
#endif
}

void CommandRunnerTest::capturesOutput()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    QFETCH(int, exitCode);

    // Null and empty differ here: a null input takes the short call, which passes no input at all.
    const CommandOutput output =
        input.isNull() ? GetDosOutput(command, QDir::tempPath())
                       : GetDosOutput(command, QDir::tempPath(), QProcessEnvironment::systemEnvironment(), input);
    QVERIFY(output.started);
    QCOMPARE(output.text, expected);
    QCOMPARE(output.exitCode, exitCode);
}

void CommandRunnerTest::commandNotFoundGoesToTheResult()
{
    // Each shell words it its own way; what matters is that the command is named.
    const CommandOutput output = GetDosOutput("comando_que_nao_existe_gv", QDir::tempPath());
    // The shell itself did start, so started is true; the unknown command shows in the text and
    // the exit code.
    QVERIFY(output.started);
#ifdef Q_OS_WIN
    // QEXPECT_FAIL applies to the next check alone, so it has to stand directly before it.
    if (runningUnderWine())
        QEXPECT_FAIL("", "Wine's cmd writes this message to the console, not to its output", Continue);
#endif
    QVERIFY2(output.text.contains("comando_que_nao_existe_gv"), qPrintable(output.text));
#ifdef Q_OS_WIN
    if (runningUnderWine())
        QEXPECT_FAIL("", "Wine's cmd ends with status 0 here", Continue);
    QCOMPARE(output.exitCode, 9009);
#else
    QVERIFY2(output.text.contains("not found"), qPrintable(output.text));
    QCOMPARE(output.exitCode, 127);
#endif
}

// The command would create "marca" by a relative name, so the file would appear wherever the shell
// ran. The two last checks look in the parent and in the test's own directory, in case the run
// fell back to either.
void CommandRunnerTest::missingWorkingDirectoryStartsNothing()
{
    QTemporaryDir parent;
    const QString missing = QDir(parent.path()).filePath("nao-existe");
#ifdef Q_OS_WIN
    const CommandOutput output = GetDosOutput("echo x> marca& echo rodou", missing);
#else
    const CommandOutput output = GetDosOutput("touch marca; echo rodou", missing);
#endif
    QVERIFY(!output.started);
    QVERIFY(output.text.isEmpty());
    QVERIFY2(output.problem.contains(QDir::toNativeSeparators(missing)), qPrintable(output.problem));
    QVERIFY(!QFileInfo::exists(QDir(parent.path()).filePath("marca")));
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("marca")));
}

#ifndef Q_OS_WIN
void CommandRunnerTest::shellKilledIsReported()
{
    // $$ is the shell's own process id, so it kills itself after writing. The text written before
    // that must survive, with -1 as the exit code.
    const CommandOutput output = GetDosOutput("echo antes; kill -KILL $$", QDir::tempPath());
    QVERIFY(output.started);
    QCOMPARE(output.text, "antes\n");
    QCOMPARE(output.exitCode, -1);
    QVERIFY2(output.problem.startsWith("O interpretador de comandos (/bin/sh) terminou de forma anormal: "),
             qPrintable(output.problem));

    // The counterpart: an ordinary non-zero exit is a result, not a problem.
    const CommandOutput normal = GetDosOutput("exit 4", QDir::tempPath());
    QCOMPARE(normal.exitCode, 4);
    QVERIFY2(normal.problem.isEmpty(), qPrintable(normal.problem));
}
#endif

void CommandRunnerTest::runsInTheWorkingDirectoryWithTheGivenEnvironment()
{
    QTemporaryDir work;
    // Starts from the system's environment so that the shell keeps its PATH and the rest.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_WIN
    // Expanded once, inside quotes: neither the signs nor the name within the value act.
    environment.insert("GV_RUNNER_VALUE", "valor & ^ | < > %PATH% $HOME");
    const CommandOutput output = GetDosOutput("cd& echo \"%GV_RUNNER_VALUE%\"", work.path(), environment);
    if (runningUnderWine())
        QEXPECT_FAIL("", "Wine's cmd expands the names within a variable's value again", Continue);
    QCOMPARE(output.text, QDir::toNativeSeparators(QDir(work.path()).canonicalPath())
                              + "\r\n\"valor & ^ | < > %PATH% $HOME\"\r\n");
#else
    // The shell expands the variable once, within double quotes, so the quotes and $HOME inside
    // the value must come out literally.
    environment.insert("GV_RUNNER_VALUE", "valor & \"aspas\" $HOME");
    const CommandOutput output = GetDosOutput("pwd; printf '%s' \"$GV_RUNNER_VALUE\"", work.path(), environment);
    // canonicalPath resolves symbolic links, which the temporary directory's path may contain.
    QCOMPARE(output.text, QDir(work.path()).canonicalPath() + "\nvalor & \"aspas\" $HOME");
#endif
}

void CommandRunnerTest::heldLineRunsOnlyOnceReleased_data()
{
    QTest::addColumn<bool>("released");

    QTest::newRow("released") << true;
    QTest::newRow("let go unreleased") << false;
}

void CommandRunnerTest::heldLineRunsOnlyOnceReleased()
{
    QFETCH(bool, released);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString marker = QDir(work.path()).filePath("marca");
#ifdef Q_OS_WIN
    const QString command = QStringLiteral("echo rodou> marca& echo rodou");
#else
    const QString command = QStringLiteral("echo rodou > marca; echo rodou");
#endif

    // Stays empty in the unreleased row, where finish is not called.
    std::optional<CommandOutput> output;
    {
        // The inner block ends the object's life before the marker is looked at again, so the
        // unreleased row also covers its destruction.
        StartedCommand held(command, work.path(), QProcessEnvironment::systemEnvironment(), std::nullopt,
                            StartedCommand::Start::Held);
        QTest::qWait(300);  // long enough for a shell that ran the line at once to have made the marker
        QVERIFY2(!QFileInfo::exists(marker), "the held line ran before it was released");
        if (released) {
            held.release();
            output = held.finish();
        }
    }
    // Released, the line must have run; let go, it must not have run even when the object was
    // destroyed.
    QCOMPARE(QFileInfo::exists(marker), released);
    if (output) {
        QCOMPARE(output->text, "rodou" + lineEnd);
        QCOMPARE(output->exitCode, 0);
    }
}

QTEST_GUILESS_MAIN(CommandRunnerTest)
#include "tst_command_runner.moc"
