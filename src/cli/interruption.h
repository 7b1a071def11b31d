#pragma once

namespace Cli {

// Ctrl+C (SIGINT) and SIGTERM no longer end the program at once: they set a flag that the
// long work looks at, so that it can stop without leaving a partial output behind.
void catchInterruptions();
bool interrupted();

// While one lives, Ctrl+C and SIGTERM end the program at once with status 130, for a wait
// that cannot look at the flag and leaves nothing to undo: no output begun, the terminal as
// it was (reading the certificate, a module's call that does not come back).
class ExitAtOnceOnInterruption
{
public:
    ExitAtOnceOnInterruption();
    ~ExitAtOnceOnInterruption();
    ExitAtOnceOnInterruption(const ExitAtOnceOnInterruption &) = delete;
    ExitAtOnceOnInterruption &operator=(const ExitAtOnceOnInterruption &) = delete;
};

} // namespace Cli
