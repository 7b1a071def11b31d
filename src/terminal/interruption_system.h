#pragma once

// What catching an interruption needs from each system (interruption_unix.cpp,
// interruption_windows.cpp); the rest is the same everywhere (interruption.cpp).

#include <cstddef>

namespace Terminal::System {

using SignalHandler = void (*)(int);

// The standard error's descriptor, for the one write a signal handler may make.
inline constexpr int standardErrorDescriptor = 2;

// Sets handler for SIGINT and SIGTERM, so that a wait at the terminal returns when one comes.
void catchSignals(SignalHandler handler);

// Called first in the handler: sets it again where the system resets it before calling it.
void keepCatching(int signalNumber, SignalHandler handler);

// Writes to standard error from a signal handler: only what is safe there.
void writeFromHandler(const char *text, std::size_t size);

// Called from the handler: stops a wait of the main thread that no flag reaches.
void cancelMainThreadWait();

} // namespace Terminal::System
