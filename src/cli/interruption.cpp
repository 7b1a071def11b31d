#include "cli/interruption.h"

#include "cli/exit_status.h"

#include <QCoreApplication>
#include <QTextStream>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace Cli {

namespace {

std::atomic<bool> interruptionSeen{false};

void noteInterruption(int)
{
    interruptionSeen.store(true);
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
#else
    std::signal(SIGINT, noteInterruption);
    std::signal(SIGTERM, noteInterruption);
#endif
}

bool interrupted()
{
    return interruptionSeen.load();
}

QString interruptedText()
{
    return QCoreApplication::translate("Cli", "Interrompido.");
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
