#pragma once

#include <QFont>

namespace Gui {

// Tahoma 8 pt for the window, where the system has it or ships it beside Wine's fonts;
// otherwise the system's own sans-serif at the same size.
QFont windowFont();

// A monospace font, 8 pt, for the output area.
QFont outputFont();

} // namespace Gui
