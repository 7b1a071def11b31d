#include "terminal/interruption_system.h"

#include <csignal>

#include <io.h>
#include <qt_windows.h>

namespace Terminal::System {

namespace {

HANDLE mainThread = nullptr;

} // namespace

void catchSignals(SignalHandler handler)
{
    mainThread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

void keepCatching(int signalNumber, SignalHandler handler)
{
    // Windows runs the handler on a thread of its own, and resets it before it does.
    std::signal(signalNumber, handler);
}

void writeFromHandler(const char *text, std::size_t size)
{
    _write(standardErrorDescriptor, text, unsigned(size));
}

void cancelMainThreadWait()
{
    // A read of the list from a pipe blocks the main thread in the system, which no flag
    // reaches: it is cancelled, and fails as an interrupted read does on Linux.
    if (mainThread)
        CancelSynchronousIo(mainThread);
}

} // namespace Terminal::System
