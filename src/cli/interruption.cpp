#include "cli/interruption.h"

#include "cli/exit_status.h"

#include <QCoreApplication>
#include <QTextStream>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#include <qt_windows.h>
#endif

namespace Cli {

namespace {

std::atomic<bool> interruptionSeen{false};
std::atomic<int> exitAtOnce{0};
#ifdef Q_OS_WIN
HANDLE mainThread = nullptr;
#endif

void noteInterruption(int signalNumber)
{
    interruptionSeen.store(true);
#ifdef Q_OS_WIN
    // Windows runs this on a thread of its own, and resets the handler before it does.
    std::signal(signalNumber, noteInterruption);
#else
    Q_UNUSED(signalNumber);
#endif
    if (exitAtOnce.load() > 0) {
        // Only what is safe in a signal handler: one write, then _exit.
        static const char said[] = "\nInterrompido.\n";
#ifdef Q_OS_WIN
        _write(2, said, sizeof said - 1);
#else
        [[maybe_unused]] const auto ignored = write(STDERR_FILENO, said, sizeof said - 1);
#endif
        std::_Exit(130);
    }
#ifdef Q_OS_WIN
    // A read of the list from a pipe blocks the main thread in the system, which no flag
    // reaches: it is cancelled, and fails as an interrupted read does on Linux.
    if (mainThread)
        CancelSynchronousIo(mainThread);
#endif
}

} // namespace

void catchInterruptions()
{
#ifdef Q_OS_UNIX
    // No SA_RESTART: a read waiting at the terminal (the password) returns, so the terminal
    // gets its echo back before the program ends.
    struct sigaction action {};
    action.sa_handler = noteInterruption;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A file that outgrows the user's limit (ulimit -f) is a failed write to report, not a
    // reason to be killed with the output half made.
    signal(SIGXFSZ, SIG_IGN);
#else
#ifdef Q_OS_WIN
    mainThread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
#endif
    std::signal(SIGINT, noteInterruption);
    std::signal(SIGTERM, noteInterruption);
#endif
}

bool interrupted()
{
    return interruptionSeen.load();
}

ExitAtOnceOnInterruption::ExitAtOnceOnInterruption()
{
    ++exitAtOnce;
    if (interrupted())
        noteInterruption(SIGINT);
}

ExitAtOnceOnInterruption::~ExitAtOnceOnInterruption()
{
    --exitAtOnce;
}

QString interruptedText()
{
    return QStringLiteral("Interrompido.");
}

void endInterruptedRun(const QString &message)
{
    if (!message.isEmpty())
        QTextStream(stderr) << message << '\n';
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(Interrupted);
}

} // namespace Cli
