#pragma once

#include "cli/command_line.h"

namespace Cli {

class Output;

// A whole run of the command line on what its arguments asked for: the help, the version, or
// what parsing found wrong (the output list and standard input looked at too), else the
// request's action. Everything said goes to output (and to runOutput() meanwhile). The exit
// status. From the action on, Ctrl+C and SIGTERM are caught; a run they interrupt ends the
// process with Interrupted (endInterruptedRun()) instead of returning.
int run(const ParsedCommandLine &parsed, Output &output);

} // namespace Cli
