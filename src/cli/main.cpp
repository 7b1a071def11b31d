#include "cli/certificate_gate.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "cli/list_signing.h"
#include "cli/standard_output.h"
#include "cli/token_gate.h"
#include "cli/verified_code.h"
#include "program_setup/program_setup.h"
#include "token/pkcs11_uri.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    Cli::holdClosedStandardDescriptors();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gerador-vinculacao-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GV_VERSION));
    ProgramSetup::usePortuguese(application);
    ProgramSetup::removeKeysLeftByKilledRuns();

    const std::optional<Cli::Request> request = Cli::parseCommandLine(application);
    if (!request)
        return Cli::UsageError;

    if (request->listTokenCertificates)
        return Cli::listTokenCertificates(*request);

    // From here on, Ctrl+C leaves the terminal as it was and nothing half written.
    Cli::catchInterruptions();
    std::unique_ptr<Cli::SigningKey> key;
    const Cli::ExitStatus gate = Tokens::isPkcs11Uri(request->certificatePath) ? Cli::openTokenKey(*request, key)
                                                                                : Cli::openFileKey(*request, key);
    if (Cli::interrupted())
        return Cli::Interrupted;
    if (gate != Cli::Success)
        return gate;

    if (!request->inputList.isEmpty())
        return Cli::signList(*key, request->softwareHouseCnpj, request->inputList, request->outputList,
                             request->acceptWarnings);

    QTextStream err(stderr);
    QString problem;
    const QString code = Cli::CodeMaker(*key).verifiedCode(request->softwareHouseCnpj, request->taxpayerCnpj, problem);
    if (code.isEmpty()) {
        err << QCoreApplication::translate("Cli", "Erro: o Código de Vinculação não foi gerado: %1").arg(problem)
            << '\n';
        return Cli::SomeRowsFailed;
    }
    if (!Cli::writeStandardOutput(code.toLatin1() + '\n', problem)) {
        err << QCoreApplication::translate("Cli", "Erro: o Código de Vinculação não pôde ser escrito na saída padrão: %1")
                   .arg(problem)
            << '\n';
        return Cli::OutputNotWritten;
    }
    return Cli::Success;
}
