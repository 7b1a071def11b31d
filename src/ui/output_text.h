#pragma once

#include <QString>

namespace Gui {

// Words of a tool, a module or the system as the output area shows them: their first
// outputTextLimit characters, then how many more were left out. A tool that writes megabytes
// of messages would otherwise hold the window while they are laid out.
inline constexpr qsizetype outputTextLimit = 16 * 1024;
QString boundedForOutput(const QString &text);

} // namespace Gui
