#include "cli/interruption.h"

#include <atomic>
#include <csignal>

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
    std::signal(SIGINT, noteInterruption);
    std::signal(SIGTERM, noteInterruption);
}

bool interrupted()
{
    return interruptionSeen.load();
}

} // namespace Cli
