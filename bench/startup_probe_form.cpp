// Start-up probe for bench_startup: the program's own start-up, as in src/app/main.cpp,
// ending as soon as the window has been painted for the first time.
//
// Exit status: 0 once the window was painted, 3 when it was not painted within the
// time limit (no display, a window that never shows).

#include "main_window.h"
#include "startup_probe.h"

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
    QuitOnFirstPaint firstPaint(&form);
    form.show();
    form.activateWindow();
    return application.exec();
}
