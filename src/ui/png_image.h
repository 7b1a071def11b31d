#pragma once

#include <QPixmap>
#include <QString>

namespace Gui {

// A PNG file of the program's own (an icon, the logo), read by Qt's built-in PNG reader alone.
// Read any other way, even with its format named, the file is first offered to every image
// plugin installed, each loaded into memory for that; a null pixmap when it cannot be read.
QPixmap programPng(const QString &path);

} // namespace Gui
