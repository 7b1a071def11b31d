// The window program's way out while a PKCS #11 module never answers, in a process of its
// own: "..." is clicked, the window is closed once the wait for the module shows, and the
// program ends as the real one does, through Gui::finishProgram.
#include "ui/main_window.h"
#include "ui/startup.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTimer>
#include <QWindow>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    Gui::TForm1 form;
    form.show();
    form.EdtSH->setText(QStringLiteral("12345678000195"));
    form.EdtContr->setText(QStringLiteral("11222333000181"));
    QTimer::singleShot(0, &form, &Gui::TForm1::EditProcurarClick);
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &form, [&form] {
        const auto *wait = form.findChild<QProgressDialog *>(QStringLiteral("ModuleWait"));
        if (wait && wait->isVisible())
            form.windowHandle()->close();  // as the window's close button does
    });
    closer.start(10);
    return Gui::finishProgram(application.exec());
}
