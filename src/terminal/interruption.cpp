#include "terminal/interruption.h"

#include "terminal/interruption_system.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace Terminal {

namespace {

std::atomic<bool> interruptionSeen{false};
std::atomic<int> exitAtOnce{0};

void noteInterruption(int signalNumber)
{
    interruptionSeen.store(true);
    System::keepCatching(signalNumber, noteInterruption);
    if (exitAtOnce.load() > 0) {
        // Only what is safe in a signal handler: one write, then _exit.
        static const char said[] = "\nInterrompido.\n";
        System::writeFromHandler(said, sizeof said - 1);
        std::_Exit(interruptedExitStatus);
    }
    System::cancelMainThreadWait();
}

} // namespace

void catchInterruptions()
{
    System::catchSignals(noteInterruption);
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

} // namespace Terminal
