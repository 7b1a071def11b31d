#include "cli/certificate_gate.h"
#include "cli/code_checking.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "cli/list_signing.h"
#include "cli/standard_output.h"
#include "cli/token_gate.h"
#include "cli/code_problem.h"
#include "code_service/code_maker.h"
#include "core/program_identity.h"
#include "program_setup/program_setup.h"
#ifdef Q_OS_WIN
#include "cli/store_gate.h"
#endif

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    Cli::holdClosedStandardDescriptors();
    Cli::reportBrokenPipes();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(Core::commandLineProgramName());
    QCoreApplication::setApplicationVersion(Core::programVersion());
    ProgramSetup::usePortuguese(application);
    ProgramSetup::removeKeysLeftByKilledRuns();

    const Cli::ParsedCommandLine parsed = Cli::parseCommandLine(QCoreApplication::arguments());
    // The output list is looked at on disk whenever the options were read, so that every
    // problem is said at once.
    const bool optionsRead = parsed.outcome == Cli::ParsedCommandLine::Run
                             || (parsed.outcome == Cli::ParsedCommandLine::UsageError && parsed.parserError.isEmpty());
    const int reported =
        Cli::reportParsed(parsed, optionsRead ? Cli::outputListProblems(parsed.request)
                                                    + Cli::standardInputProblems(parsed.request)
                                              : QStringList());
    if (parsed.outcome != Cli::ParsedCommandLine::Run || reported != Cli::Success)
        return reported;
    const Cli::Request *request = &parsed.request;

    // From here on, Ctrl+C and SIGTERM leave the terminal as it was and nothing half written,
    // even while a PKCS #11 module does not answer. An interrupted run ends through
    // endInterruptedRun(), never by returning: the key, and the module under it, must not go
    // while the module may be stuck.
    Cli::catchInterruptions();
    if (request->listTokenCertificates)
        return Cli::listTokenCertificates(*request);
#ifdef Q_OS_WIN
    if (request->listAllCertificates)
        return Cli::listAllCertificates(*request);
#endif

    // Checking a code someone made: the certificate's public key is enough, nothing is signed.
    if (request->checkOneCode || request->checkList) {
        const Cli::CheckingCertificate certificate = Cli::certificateForChecking(*request);
        if (Cli::interrupted())
            Cli::endInterruptedRun();
        if (!certificate)
            return certificate.cause();
        const Cli::ExitStatus checked = request->checkOneCode ? Cli::checkOneCode(*request, certificate.value())
                                                              : Cli::checkList(*request, certificate.value());
        if (checked == Cli::Interrupted)
            Cli::endInterruptedRun(QString());
        return checked;
    }

    Cli::OpenedKey opened = Cli::openKey(*request);
    if (Cli::interrupted())
        Cli::endInterruptedRun();
    if (!opened)
        return opened.cause();
    const std::unique_ptr<CodeService::KeySource> key = std::move(opened.value());

    if (!request->inputList.isEmpty()) {
        const Cli::ExitStatus listed =
            Cli::signList(*key, *request);
        if (listed == Cli::Interrupted)
            Cli::endInterruptedRun(QString());  // the list said what was not written
        return listed;
    }

    QTextStream err(stderr);
    const CodeService::BindingCode code =
        CodeService::CodeMaker(*key).verifiedCode(request->softwareHouseCnpj, request->taxpayerCnpj);
    if (Cli::interrupted())
        Cli::endInterruptedRun();
    if (!code) {
        err << QStringLiteral("Erro: o Código de Vinculação não foi gerado: %1")
                   .arg(Cli::codeProblem(code))
            << '\n';
        return Cli::SomeRowsFailed;
    }
    const Core::Result<qint64> written = Cli::writeStandardOutput(code.value().toLatin1() + '\n');
    if (!written) {
        err << QStringLiteral("Erro: o Código de Vinculação não pôde ser escrito na saída padrão: %1")
                   .arg(written.explanation())
            << '\n';
        return Cli::OutputNotWritten;
    }
    return Cli::Success;
}
