#include "tool_procedure/command_runner.h"

#include <QDir>
#include <QProcess>
#include <QStringDecoder>
#include <QThread>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace ToolProcedure {

namespace {

#ifdef Q_OS_WIN
// Puts this program into a job that kills every process in it when the program ends, in
// whatever way: the tools it starts inherit the job, so none outlives it.
void tieChildrenToThisProgram()
{
    static const bool tied = [] {
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        if (!job)
            return false;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)
               && AssignProcessToJobObject(job, GetCurrentProcess());
        // The handle stays open for the program's life; the system closes it at the end.
    }();
    Q_UNUSED(tied);
}
#else
// The shell runs the command line in the background of a process group of its own and
// waits for it: a TERM, which it gets when this program ends, then ends the whole group,
// tools included, however the program ended. A command line that is a single pipeline
// costs no extra process: the shell starts its commands directly. A command in the
// background reads the null device unless told otherwise, so when it has input to read it
// is handed the shell's own standard input; that redirection costs a process of its own,
// so only such a command pays for it. A held line waits for one line on the shell's
// standard input before it runs (dash's read gives way to the TERM trap); end-of-file
// instead means that it is not to run.
QString diesWithTheProgram(const QString &commandLine, bool readsStandardInput, bool held)
{
    const QString trap = QStringLiteral("trap 'trap - TERM; kill 0' TERM; ");
    if (held)
        return trap + QStringLiteral("read -r gate || exit 125; {\n") + commandLine + QStringLiteral("\n} & wait $!");
    if (!readsStandardInput)
        return trap + QStringLiteral("{\n") + commandLine + QStringLiteral("\n} & wait $!");
    return trap + QStringLiteral("exec 3<&0; {\n") + commandLine
           + QStringLiteral("\n} <&3 3<&- & exec 3<&-; wait $!");
}
#endif

// Starting a process can fail for a passing reason (the system short of a resource for a
// moment; Wine's CreateProcess now and then reports an internal error). Nothing has run
// then, so trying again is safe.
bool startShell(QProcess &process)
{
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        process.start();
        if (process.waitForStarted(-1))
            return true;
        if (attempt == attempts)
            return false;
        QThread::msleep(200);
    }
}

} // namespace

struct StartedCommand::Private
{
    Private(const QString &commandLine, const QString &work, const QProcessEnvironment &environment,
            const std::optional<QByteArray> &standardInput, bool held)
        : commandLine(commandLine), work(work), environment(environment), standardInput(standardInput), held(held)
    {
    }

    QString commandLine;
    QString work;
    QProcessEnvironment environment;
    std::optional<QByteArray> standardInput;
    bool held;  // started (or, on Windows, to be started) but not let go yet
    bool finished = false;
    QProcess process;
    CommandOutput output;

    void configure();
    void begin();
    void readToTheEnd();
};

void StartedCommand::Private::configure()
{
    process.setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_WIN
    if (!standardInput)
        process.setStandardInputFile(QProcess::nullDevice());
    tieChildrenToThisProgram();
    process.setProgram(QStringLiteral("cmd.exe"));
    // The line goes to cmd.exe as it is, never quoted again by QProcess. Given a line with
    // more than two quotes, cmd strips the first and the last of them; /S makes that rule
    // certain, so the pair put around the line here is the pair removed. /D: no AutoRun
    // command of the user's may write into the output.
    process.setNativeArguments(QStringLiteral("/D /S /C \"") + commandLine + QLatin1Char('"'));
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= CREATE_NO_WINDOW;
    });
#else
    // A held shell reads its go-ahead from standard input; any other reads the null device.
    if (!standardInput && !held)
        process.setStandardInputFile(QProcess::nullDevice());
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), diesWithTheProgram(commandLine, standardInput.has_value(), held)});
    const pid_t program = getpid();
    process.setChildProcessModifier([program] {
        setpgid(0, 0);  // a Ctrl+C at the terminal reaches the program, which then ends the tools
        umask(077);     // what the tools create (the key file) is their owner's alone from the start
#ifdef Q_OS_LINUX
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != program)  // the program ended before the signal was asked for
            _exit(128 + SIGTERM);
#else
        Q_UNUSED(program);
#endif
    });
#endif
}

void StartedCommand::Private::begin()
{
    // QProcess falls back to the current directory when the working directory is
    // missing on some platforms; a command must never run somewhere it was not meant to.
    if (!QDir(work).exists()) {
        output.problem = QStringLiteral("A pasta de trabalho \"%1\" não existe; nenhum comando foi executado.")
                             .arg(QDir::toNativeSeparators(work));
        return;
    }
    process.setWorkingDirectory(work);
    process.setProcessEnvironment(environment);
    configure();
    if (!startShell(process)) {
        output.problem = QStringLiteral("Não foi possível iniciar o interpretador de comandos (%1): %2")
                             .arg(process.program(), process.errorString());
        return;
    }
    output.started = true;
    if (standardInput) {
        // Written while the output is read; the channel closes once all of it is out.
        process.write(*standardInput);
        process.closeWriteChannel();
        standardInput->fill('\0');  // QProcess keeps its own copy until it is written
    }
}

void StartedCommand::Private::readToTheEnd()
{
    if (!output.started)
        return;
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
    else
        output.problem = QStringLiteral("O interpretador de comandos (%1) terminou de forma anormal: %2")
                             .arg(process.program(), process.errorString());
}

StartedCommand::StartedCommand(const QString &commandLine, const QString &work,
                               const QProcessEnvironment &environment, const std::optional<QByteArray> &standardInput,
                               Start start)
    : d(std::make_unique<Private>(commandLine, work, environment,
                                  start == Start::Held ? std::nullopt : standardInput, start == Start::Held))
{
#ifdef Q_OS_WIN
    if (d->held)
        return;  // cmd.exe has no way to wait for a go-ahead that gives way to the job's end
#endif
    d->begin();
}

StartedCommand::~StartedCommand()
{
    if (!d->finished)
        finish();
}

void StartedCommand::release()
{
    if (!d->held)
        return;
    d->held = false;
#ifdef Q_OS_WIN
    d->begin();
#else
    if (d->output.started) {
        d->process.write("\n");
        d->process.closeWriteChannel();
        d->process.waitForBytesWritten(-1);
    }
#endif
}

CommandOutput StartedCommand::finish()
{
    if (d->finished)
        return d->output;
    d->finished = true;
    if (d->held && d->output.started)
        d->process.closeWriteChannel();  // end-of-file: the line is not to run
    d->readToTheEnd();
    return d->output;
}

CommandOutput GetDosOutput(const QString &CommandLine, const QString &Work, const QProcessEnvironment &Environment,
                           const std::optional<QByteArray> &StandardInput)
{
    StartedCommand command(CommandLine, Work, Environment, StandardInput);
    return command.finish();
}

} // namespace ToolProcedure
