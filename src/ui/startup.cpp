#include "ui/startup.h"

#include "token/token_module.h"
#include "ui/png_image.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace Gui {

void setProgramIcon(QApplication &application)
{
    QIcon icon;
    for (const char *size : {"16", "32", "48"})
        icon.addPixmap(programPng(QStringLiteral(":/icon-%1.png").arg(QLatin1String(size))));
    application.setWindowIcon(icon);
}

void showMainWindow(QWidget &window)
{
    window.move(QApplication::primaryScreen()->availableGeometry().center() - window.rect().center());
    window.show();
    window.activateWindow();  // where no window manager hands the focus over
}

int finishProgram(int status)
{
    if (Tokens::TokenModule::anyLeftBehind()) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

} // namespace Gui
