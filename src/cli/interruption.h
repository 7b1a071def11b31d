#pragma once

namespace Cli {

// Ctrl+C (SIGINT) and SIGTERM no longer end the program at once: they set a flag that the
// long work looks at, so that it can stop without leaving a partial output behind.
void catchInterruptions();
bool interrupted();

} // namespace Cli
