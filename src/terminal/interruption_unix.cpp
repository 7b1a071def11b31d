#include "terminal/interruption_system.h"

#include <csignal>

#include <unistd.h>

namespace Terminal::System {

void catchSignals(SignalHandler handler)
{
    // No SA_RESTART: a read waiting at the terminal (the password) returns, so the terminal
    // gets its echo back before the program ends.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A file that outgrows the user's limit (ulimit -f) is a failed write to report, not a
    // reason to be killed with the output half made.
    signal(SIGXFSZ, SIG_IGN);
}

void keepCatching(int, SignalHandler)
{
    // sigaction keeps the handler.
}

void writeFromHandler(const char *text, std::size_t size)
{
    [[maybe_unused]] const auto ignored = write(standardErrorDescriptor, text, size);
}

void cancelMainThreadWait()
{
    // A signal already cuts a wait of the main thread short (no SA_RESTART).
}

} // namespace Terminal::System
