#pragma once

namespace Terminal {

// The status a run ends with when Ctrl+C or SIGTERM stops it: 128 and SIGINT's number, as a
// shell reports a program that Ctrl+C killed.
inline constexpr int interruptedExitStatus = 130;

// Ctrl+C (SIGINT) and SIGTERM no longer end the program at once: they set a flag that the
// long work looks at, so that it can stop without leaving a partial output behind.
void catchInterruptions();
bool interrupted();

// While one lives, Ctrl+C and SIGTERM end the program at once with interruptedExitStatus,
// after "Interrompido." on standard error, for a wait that cannot look at the flag and leaves
// nothing to undo: no output begun, the terminal as it was (reading the certificate, a
// module's call that does not come back).
class ExitAtOnceOnInterruption
{
public:
    ExitAtOnceOnInterruption();
    ~ExitAtOnceOnInterruption();
    ExitAtOnceOnInterruption(const ExitAtOnceOnInterruption &) = delete;
    ExitAtOnceOnInterruption &operator=(const ExitAtOnceOnInterruption &) = delete;
};

} // namespace Terminal
