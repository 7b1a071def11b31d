#include "main_window.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    QIcon icon;
    for (const char *size : {"16", "32", "48"})
        icon.addFile(QStringLiteral(":/icon-%1.png").arg(QLatin1String(size)));
    application.setWindowIcon(icon);

    TForm1 form;
    form.move(application.primaryScreen()->availableGeometry().center() - form.rect().center());
    form.show();
    form.activateWindow();  // where no window manager hands the focus over
    return application.exec();
}
