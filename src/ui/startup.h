#pragma once

class QApplication;
class QWidget;

namespace Gui {

// The program's icon, in the sizes the system asks for.
void setProgramIcon(QApplication &application);

// Shows the main window centred on the primary screen and hands it the keyboard.
void showMainWindow(QWidget &window);

// What main() returns once the event loop has ended: its status. When a PKCS #11 module that
// did not answer was left behind, though, the process ends here and now with that status,
// running no destructor or exit handler: the module's thread may still be in a call that
// never returns, and the module's own exit handlers could wait for it for ever.
int finishProgram(int status);

} // namespace Gui
