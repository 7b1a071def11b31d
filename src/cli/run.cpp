#include "cli/run.h"

#include "cli/answers.h"
#include "cli/certificate_gate.h"
#include "cli/cfe_checking.h"
#include "cli/code_checking.h"
#include "cli/code_problem.h"
#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "cli/list_checking.h"
#include "cli/list_signing.h"
#include "cli/output.h"
#include "cli/store_choice.h"
#include "cli/token_gate.h"
#include "code_service/code_maker.h"
#include "core/shown_text.h"

#include <QList>
#include <QPair>

namespace Cli {

namespace {

// Checking a code someone made: the certificate's public key is enough, nothing is signed.
ExitStatus check(const Request &request, Output &output)
{
    const CheckingCertificate certificate = certificateForChecking(request);
    if (interrupted())
        endInterruptedRun();
    if (!certificate)
        return certificate.cause();
    answerCertificate(certificate.value().facts, output);
    const ExitStatus checked = request.action == Action::CheckOneCode ? checkOneCode(request, certificate.value(), output)
                               : request.action == Action::CheckCfe   ? checkCfe(request, certificate.value(), output)
                                                                      : checkList(request, certificate.value(), output);
    if (checked == Interrupted)
        endInterruptedRun(QString());
    return checked;
}

ExitStatus signOneCode(const CodeService::KeySource &key, const Request &request, Output &output)
{
    const CodeService::BindingCode code =
        CodeService::CodeMaker(key).verifiedCode(request.softwareHouseCnpj, request.taxpayerCnpj);
    if (interrupted())
        endInterruptedRun();
    if (!code) {
        output.say(QStringLiteral("Erro: o Código de Vinculação não foi gerado: %1").arg(codeProblem(code)));
        return SomeRowsFailed;
    }
    answerCode(code.value(), request.softwareHouseCnpj, request.taxpayerCnpj, output);
    const Core::Result<qint64> written = output.writeOutput(code.value().toLatin1() + '\n');
    if (!written) {
        output.say(QStringLiteral("Erro: o Código de Vinculação não pôde ser escrito na saída padrão: %1")
                       .arg(written.explanation()));
        return OutputNotWritten;
    }
    return Success;
}

ExitStatus sign(const Request &request, Output &output)
{
    OpenedKey opened = openKey(request);
    if (interrupted())
        endInterruptedRun();
    if (!opened)
        return opened.cause();
    const std::unique_ptr<CodeService::KeySource> key = std::move(opened.value());
    if (key->hasFacts())
        answerCertificate(key->facts(), output);
    if (request.action == Action::SignOneCode)
        return signOneCode(*key, request, output);
    const ExitStatus listed = signList(*key, request, output);
    if (listed == Interrupted)
        endInterruptedRun(QString());  // the list said what was not written
    return listed;
}

// Files read through openGuarded open whatever bytes their names are made of. These are
// written, loaded or looked at through Qt's own file classes, which would name another file
// for a name that is not UTF-8: such a name is refused, not silently changed.
QStringList undecodedNameProblems(const Request &request)
{
    const QList<QPair<QString, QString>> named = {{QStringLiteral("--saida"), request.outputList},
                                                  {QStringLiteral("--modulo-pkcs11"), request.modulePath},
                                                  {QStringLiteral("--psc"), request.pscFile}};
    QStringList problems;
    for (const auto &[option, path] : named) {
        if (Core::hasUndecodedBytes(path))
            problems << QStringLiteral("o nome de arquivo %1 de %2 não está em UTF-8, e este arquivo só pode ser "
                                       "usado com um nome em UTF-8: renomeie-o ou escolha outro")
                            .arg(Core::shownText(path), option);
    }
    return problems;
}

int runParsed(const ParsedCommandLine &parsed, Output &output)
{
    // The output list is looked at on disk whenever the options were read, so that every
    // problem is said at once.
    const bool optionsRead = parsed.outcome == ParsedCommandLine::Run
                             || (parsed.outcome == ParsedCommandLine::UsageError && parsed.parserError.isEmpty());
    const int reported = reportParsed(parsed, output,
                                      optionsRead ? outputListProblems(parsed.request)
                                                        + standardInputProblems(parsed.request)
                                                        + undecodedNameProblems(parsed.request)
                                                  : QStringList());
    if (parsed.outcome != ParsedCommandLine::Run || reported != Success)
        return reported;
    const Request &request = parsed.request;

    // From here on, Ctrl+C and SIGTERM leave the terminal as it was and nothing half written,
    // even while a PKCS #11 module does not answer. An interrupted run ends through
    // endInterruptedRun(), never by returning: the key, and the module under it, must not go
    // while the module may be stuck.
    catchInterruptions();
    switch (request.action) {
    case Action::ListTokenCertificates:
        return listTokenCertificates(request, output);
    case Action::ListAllCertificates:
        return listStoreAndTokenCertificates(request, output);
    case Action::CheckOneCode:
    case Action::CheckList:
    case Action::CheckCfe:
        return check(request, output);
    case Action::SignOneCode:
    case Action::SignList:
        return sign(request, output);
    }
    return UsageError;  // every action is handled above
}

} // namespace

int run(const ParsedCommandLine &parsed, Output &output)
{
    const RunOutputScope scope(output);
    if (parsed.json) {
        output.useJson();
        answerAction(parsed, output);
    }
    return output.endRun(runParsed(parsed, output));
}

} // namespace Cli
