#pragma once

#include <QString>

namespace Cli {

// What the program's exit status says (see exit_statuses.def, which the help and the manual
// page are made from too).
enum ExitStatus : int {
#define EXIT_STATUS(name, value, text) name = value,
#include "cli/exit_statuses.def"
#undef EXIT_STATUS
};

// The help's list of exit statuses: one entry per status, its lines indented under it.
QString exitStatusHelp();

} // namespace Cli
