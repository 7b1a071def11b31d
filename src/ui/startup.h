#pragma once

class QApplication;
class QCoreApplication;
class QString;
class QWidget;

namespace Gui {

// The names the user's settings and data folders are filed under.
void setProgramIdentity(QCoreApplication &application);

// Qt's own texts (file dialog, standard buttons, context menus) in Brazilian Portuguese,
// whatever the system's language, and pt_BR as the default locale. The translation comes
// from Qt's translations folder, or from translationsDir; without it the program runs on
// with Qt's English texts. Returns whether the translation was loaded.
bool usePortuguese(QCoreApplication &application);
bool usePortuguese(QCoreApplication &application, const QString &translationsDir);

// The program's icon, in the sizes the system asks for.
void setProgramIcon(QApplication &application);

// Shows the main window centred on the primary screen and hands it the keyboard.
void showMainWindow(QWidget &window);

} // namespace Gui
