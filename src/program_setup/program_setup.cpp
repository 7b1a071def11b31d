#include "program_setup/program_setup.h"

#include "core/program_identity.h"
#include "tool_procedure/key_directory.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ProgramSetup {

void setProgramIdentity(QCoreApplication &application)
{
    application.setOrganizationName(QStringLiteral("zorvel"));
    application.setOrganizationDomain(QStringLiteral("zorvel.com.br"));
    application.setApplicationName(Core::windowProgramName());
    application.setApplicationVersion(Core::programVersion());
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

void removeKeysLeftByKilledRuns()
{
    ToolProcedure::removeAbandonedKeyDirectories();
}

} // namespace ProgramSetup
