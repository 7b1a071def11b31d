#include "main_window.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    setProgramIcon(application);
    TForm1 form;
    showMainWindow(form);
    return application.exec();
}
