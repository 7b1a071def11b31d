#pragma once

class QFileDialog;
class QTextEdit;
class QWidget;

namespace Gui {

class TForm1;

// The window's widgets, built on form with the names, places, texts and settings its users'
// scripts and the program's earlier versions know them by; what they do is connected by the window.
void buildWindowLayout(TForm1 &form);

// The notice about the program, as Memo1 shows it once the window is first activated.
void showWindowNotice(QTextEdit *notice);

// The file dialog "..." opens, made on first use (it costs the start-up more than the rest of
// the window) and set for a certificate each time.
QFileDialog *certificateFileDialog(QFileDialog *made, QWidget *form);

} // namespace Gui
