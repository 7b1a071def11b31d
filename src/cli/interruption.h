#pragma once

#include "cli/exit_status.h"
#include "terminal/interruption.h"

#include <QString>

namespace Cli {

static_assert(Interrupted == Terminal::interruptedExitStatus, "one status for an interrupted run");

// Ctrl+C and SIGTERM set a flag the long work looks at (see Terminal::catchInterruptions()).
using Terminal::catchInterruptions;
using Terminal::interrupted;
using Terminal::ExitAtOnceOnInterruption;

// "Interrompido.", what an interrupted run says when nothing more is to be said.
QString interruptedText();

// Ends an interrupted run here and now with status Interrupted, after `message` (unless
// empty) on the run's standard error. No destructor and no exit handler runs: a PKCS #11
// module's thread may be stuck in a call that never returns, so the module can neither be
// finalised nor its thread joined, and the module's own exit handlers could wait for that
// call for ever. What must not be left behind (a partial output list, a terminal without
// echo) is undone before this.
[[noreturn]] void endInterruptedRun(const QString &message = interruptedText());

} // namespace Cli
