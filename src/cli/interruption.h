#pragma once

#include <QString>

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

// "Interrompido.", what an interrupted run says when nothing more is to be said.
QString interruptedText();

// Ends an interrupted run here and now with status 130, after `message` (unless empty) on
// standard error. No destructor and no exit handler runs: a PKCS #11 module's thread may be
// stuck in a call that never returns, so the module can neither be finalised nor its thread
// joined, and the module's own exit handlers could wait for that call for ever. What must not
// be left behind (a partial output list, a terminal without echo) is undone before this.
[[noreturn]] void endInterruptedRun(const QString &message = interruptedText());

} // namespace Cli
