#pragma once

// The command-line program run to its end, as a script runs it. A test that includes this
// defines GV_CLI_PROGRAM, the program's path.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

struct CliRun
{
    int exitCode = -1;  // also when it was killed or did not end in time
    QByteArray out;
    QByteArray err;
};

// This process's environment with the password variable set to `password`, or without it
// when `password` is null.
inline QProcessEnvironment environmentWithPassword(const QString &password)
{
    const QString variable = QStringLiteral("GERADOR_VINCULACAO_SENHA");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(variable);
    if (!password.isNull())
        environment.insert(variable, password);
    return environment;
}

// A program run to its end, its input given whole.
inline CliRun runToItsEnd(const QString &program, const QStringList &arguments,
                          const QProcessEnvironment &environment, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    CliRun result;
    if (!process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

inline CliRun runCli(const QStringList &arguments, const QProcessEnvironment &environment,
                     const QByteArray &input = {})
{
    return runToItsEnd(QStringLiteral(GV_CLI_PROGRAM), arguments, environment, input);
}
