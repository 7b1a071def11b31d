#include "signing/command_runner.h"

#include <QDir>
#include <QProcess>
#include <QStringDecoder>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace Signing {

CommandOutput GetDosOutput(const QString &CommandLine, const QString &Work,
                           const QProcessEnvironment &Environment)
{
    CommandOutput output;

    // QProcess falls back to the current directory when the working directory is
    // missing on some platforms; a command must never run somewhere it was not meant to.
    if (!QDir(Work).exists())
        return output;

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setWorkingDirectory(Work);
    process.setProcessEnvironment(Environment);
#ifdef Q_OS_WIN
    process.setProgram(QStringLiteral("cmd.exe"));
    process.setNativeArguments(QStringLiteral("/C ") + CommandLine);
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= CREATE_NO_WINDOW;
    });
#else
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), CommandLine});
#endif

    process.start();
    if (!process.waitForStarted(-1))
        return output;
    output.started = true;

    // One decoder for the whole stream: a multi-byte character split between two reads
    // comes out whole, and a zero byte is kept like any other.
    QStringDecoder decoder(QStringDecoder::System);
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(-1);
        output.text += decoder.decode(process.readAll());
    }
    output.text += decoder.decode(process.readAll());

    if (process.exitStatus() == QProcess::NormalExit)
        output.exitCode = process.exitCode();
    return output;
}

} // namespace Signing
