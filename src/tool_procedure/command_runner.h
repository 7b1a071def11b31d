#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>

namespace ToolProcedure {

// What one command line left behind: everything it wrote to standard output and
// standard error, in the order the bytes arrived, and how it ended.
struct CommandOutput
{
    QString text;
    bool started = false;  // false when the shell itself could not be started
    int exitCode = -1;     // the shell's exit code; -1 when it did not exit normally
    // The runner's own account, in Portuguese, of a command line that did not run or did
    // not end normally (the system's reason included); empty otherwise.
    QString problem;
};

// Runs CommandLine through the system's shell (/bin/sh -c, cmd.exe /C on Windows) in the
// working directory Work and waits for it to end. The child reads its standard input from
// the null device, so a tool that would prompt meets end-of-file instead of hanging;
// when StandardInput is given, the child reads those bytes and then end-of-file.
// Everything the command starts ends when this program ends, even when it is killed, and
// creates its files readable by their owner only.
// Environment is the child's whole environment; by default the program's own.
CommandOutput GetDosOutput(const QString &CommandLine, const QString &Work,
                           const QProcessEnvironment &Environment = QProcessEnvironment::systemEnvironment(),
                           const std::optional<QByteArray> &StandardInput = std::nullopt);

// A command line run as GetDosOutput runs it, but started now and waited for later, so that
// the program can do other work while it runs. Used from one thread.
class StartedCommand
{
public:
    enum class Start {
        Now,
        // The shell starts now, and so pays its own start-up while something else runs, but
        // runs the line only at release(); a line never released never runs. Such a line
        // reads no standard input. (On Windows the shell itself starts at release().)
        Held,
    };
    StartedCommand(const QString &commandLine, const QString &work, const QProcessEnvironment &environment,
                   const std::optional<QByteArray> &standardInput = std::nullopt, Start start = Start::Now);
    // Waits for the end of what was started, as finish() does; a held line is let go unrun.
    ~StartedCommand();
    StartedCommand(const StartedCommand &) = delete;
    StartedCommand &operator=(const StartedCommand &) = delete;

    // Lets a held line run.
    void release();
    // Waits for the command to end and gives what it left behind (see GetDosOutput). A held
    // line not released ends unrun, as not started. Once.
    CommandOutput finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ToolProcedure
