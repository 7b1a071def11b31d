// Start-up probe for bench_startup: the smallest Qt Widgets program with a window that shows
// text, as the program's does: a label and a line edit in a window of the program's size,
// shown the way the program shows its window, ending as soon as it has been painted for the
// first time.
//
// Exit status: 0 once the window was painted, 3 when it was not painted within the
// time limit.

#include "startup_probe.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    QWidget window;
    window.resize(509, 343);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("CNPJ da Software House:"), &window));
    layout->addWidget(new QLineEdit(&window));
    window.move(application.primaryScreen()->availableGeometry().center() - window.rect().center());
    QuitOnFirstPaint firstPaint(&window);
    window.show();
    window.activateWindow();
    return application.exec();
}
