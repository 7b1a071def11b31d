#include "cli/certificate_gate.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "cli/list_signing.h"
#include "cli/password_source.h"
#include "cli/verified_code.h"
#include "program_setup/program_setup.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gerador-vinculacao-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GV_VERSION));
    ProgramSetup::usePortuguese(application);

    const std::optional<Cli::Request> request = Cli::parseCommandLine(application);
    if (!request)
        return Cli::UsageError;

    QTextStream err(stderr);
    QString problem;
    Cli::catchInterruptions();
    std::optional<QString> password = Cli::readPassword(request->passwordFromStandardInput, problem);
    if (Cli::interrupted())
        return Cli::Interrupted;
    if (!password) {
        err << QCoreApplication::translate("Cli", "Erro: %1.").arg(problem) << '\n';
        return Cli::UsageError;
    }

    Certificates::OpenResult opened;
    const Cli::ExitStatus gate =
        Cli::openAndCheckCertificate(request->certificatePath, *password, request->softwareHouseCnpj,
                                     request->taxpayerCnpj, request->acceptWarnings, opened);
    password->fill(u'\0');
    if (gate != Cli::Success)
        return gate;

    if (!request->inputList.isEmpty())
        return Cli::signList(*opened.certificate, request->softwareHouseCnpj, request->inputList,
                             request->outputList);

    const QString code = Cli::CodeMaker(*opened.certificate)
                             .verifiedCode(request->softwareHouseCnpj, request->taxpayerCnpj, problem);
    if (code.isEmpty()) {
        err << QCoreApplication::translate("Cli", "Erro: o Código de Vinculação não foi gerado: %1").arg(problem)
            << '\n';
        return Cli::SomeRowsFailed;
    }
    QTextStream(stdout) << code << '\n';
    return Cli::Success;
}
