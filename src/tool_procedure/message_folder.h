#pragma once

#include "tool_procedure/binding_code.h"

#include <QString>

namespace ToolProcedure {

// Where out.txt is written and the tool runs: programDir itself when a file can be made
// there (tried, not judged from permissions), as the program has always done; else, as
// for a program the system installed, the user's data folder for the program, made when
// missing. When that cannot be made, its path still comes back, and writing out.txt there
// fails with the system's reason.
QString messageFolder(const QString &programDir = applicationDirectory());

// The same, told whether the user may write into programDir.
QString messageFolder(const QString &programDir, bool programDirWritable);

} // namespace ToolProcedure
