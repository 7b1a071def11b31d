#include "ui/startup.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <QWidget>

namespace Gui {

void setProgramIdentity(QCoreApplication &application)
{
    application.setOrganizationName(QStringLiteral("zorvel"));
    application.setOrganizationDomain(QStringLiteral("zorvel.com.br"));
    application.setApplicationName(QStringLiteral("gerador-vinculacao"));
}

bool usePortuguese(QCoreApplication &application)
{
    return usePortuguese(application, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool usePortuguese(QCoreApplication &application, const QString &translationsDir)
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    auto *translator = new QTranslator(&application);
    if (translator->load(QStringLiteral("qtbase_pt_BR"), translationsDir) && application.installTranslator(translator))
        return true;
    delete translator;
    return false;
}

void setProgramIcon(QApplication &application)
{
    QIcon icon;
    for (const char *size : {"16", "32", "48"})
        icon.addFile(QStringLiteral(":/icon-%1.png").arg(QLatin1String(size)));
    application.setWindowIcon(icon);
}

void showMainWindow(QWidget &window)
{
    window.move(QApplication::primaryScreen()->availableGeometry().center() - window.rect().center());
    window.show();
    window.activateWindow();  // where no window manager hands the focus over
}

} // namespace Gui
