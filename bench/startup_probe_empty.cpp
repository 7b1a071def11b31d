// Start-up probe for bench_startup: the smallest Qt Widgets program with one window, an
// empty QWidget the size of the program's, shown the way the program shows its window,
// ending as soon as it has been painted for the first time.
//
// Exit status: 0 once the window was painted, 3 when it was not painted within the
// time limit.

#include "startup_probe.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    QWidget window;
    window.resize(509, 343);
    window.move(application.primaryScreen()->availableGeometry().center() - window.rect().center());
    QuitOnFirstPaint firstPaint(&window);
    window.show();
    window.activateWindow();
    return application.exec();
}
