#pragma once

#include <QString>

namespace Core {

// The programs' names and their version, which comes from the build's one version number.
QString windowProgramName();
QString commandLineProgramName();
QString programVersion();

} // namespace Core
