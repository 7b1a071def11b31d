#pragma once

#include <QString>

namespace Gui {

// The title of every message box: the executable's file name without its folder, cut at
// its first ".", every character after the first in lower case.
QString programTitleFor(const QString &executablePath);
QString programTitle();

} // namespace Gui
