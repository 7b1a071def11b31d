// Start-up probe for bench_startup: the program's own start-up, the same calls as the program's main(),
// ending as soon as the window has been painted for the first time.
//
// Exit status: 0 once the window was painted, 3 when it was not painted within the
// time limit (no display, a window that never shows).

#include "startup_probe.h"
#include "program_setup/program_setup.h"
#include "ui/main_window.h"
#include "ui/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    ProgramSetup::setProgramIdentity(application);
    ProgramSetup::usePortuguese(application);
    Gui::setProgramIcon(application);
    Gui::TForm1 form;
    QuitOnFirstPaint firstPaint(&form);
    Gui::showMainWindow(form);
    return application.exec();
}
