#pragma once

class QApplication;
class QWidget;

namespace Gui {

// The program's icon, in the sizes the system asks for.
void setProgramIcon(QApplication &application);

// Shows the main window centred on the primary screen and hands it the keyboard.
void showMainWindow(QWidget &window);

} // namespace Gui
