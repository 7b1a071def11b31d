#include "ui/main_window.h"
#include "ui/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    Gui::setProgramIdentity(application);
    Gui::usePortuguese(application);
    Gui::setProgramIcon(application);
    Gui::TForm1 form;
    Gui::showMainWindow(form);
    return application.exec();
}
