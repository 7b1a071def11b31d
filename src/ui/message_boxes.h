#pragma once

#include <QString>

class QWidget;

namespace Gui {

// A modal box titled with the program's title, no icon, a single "OK".
void showPlainMessage(QWidget *parent, const QString &text);

// The program's one report for errors that reach the window's handlers: a modal box
// with the error icon, the program's title and a single "OK".
void showErrorReport(QWidget *parent, const QString &errorText);

// A modal question titled with the program's title, with the question icon, "Sim" and
// "Não", "Não" the default and the answer to Escape. True when the user chose "Sim".
bool askYesNo(QWidget *parent, const QString &question);

// The error's text with "." added when its last character comes after "." in the
// character table (a text ending in "." or in a blank gets none).
QString errorReportText(const QString &errorText);

} // namespace Gui
