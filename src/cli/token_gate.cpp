#include "cli/token_gate.h"

#include "cli/certificate_gate.h"
#include "cli/failure_report.h"
#include "cli/module_answer.h"
#include "cli/password_source.h"
#include "cli/standard_output.h"
#include "code_service/token_key.h"
#include "certificate/validity_order.h"
#include "core/cnpj.h"
#include "token/pin_policy.h"
#include "token/pkcs11_uri.h"
#include "token/token_module.h"

#include <QCoreApplication>
#include <QTextStream>

namespace Cli {

namespace {


// The URI's module-path, else --modulo-pkcs11, else the environment's, else p11-kit's proxy.
QString modulePathFor(const Request &request, const Tokens::Pkcs11Uri &uri)
{
    if (!uri.modulePath.isEmpty())
        return uri.modulePath;
    if (!request.modulePath.isEmpty())
        return request.modulePath;
    return Tokens::TokenModule::configuredModulePath();
}

// What the module said, when it refused.
template <typename Answer>
void printFailure(const Answer &answer)
{
    Cli::printFailure(answer.explanation(), answer.details());
}

} // namespace

void describeTokenCertificate(QTextStream &out, const Tokens::TokenCertificate &certificate, const QString &namedModule)
{
    out << Tokens::certificateUri(certificate, namedModule) << '\n';
    out << QStringLiteral("  Titular: %1").arg(certificate.facts.subjectCommonName) << '\n';
    out << QStringLiteral("  CNPJ: %1").arg(certificate.facts.cnpj.isEmpty() ? QStringLiteral("(nenhum)")
                                                                   : Core::formatCnpj(certificate.facts.cnpj))
        << '\n';
    out << QStringLiteral("  Validade: %1").arg(Certificates::validityPeriodText(certificate.facts)) << '\n';
    out << QStringLiteral("  Token: %1, série %2").arg(certificate.tokenLabel, certificate.tokenSerial) << '\n';
    const QString pinState = Tokens::pinStateSummary(certificate.pinState);
    if (!pinState.isEmpty())
        out << QStringLiteral("  PIN: %1").arg(pinState) << '\n';
}

ExitStatus listTokenCertificates(const Request &request)
{
    QString listed;  // all of it, then written and checked at once
    QTextStream out(&listed);
    QTextStream err(stderr);
    const QString modulePath = request.modulePath.isEmpty() ? Tokens::TokenModule::configuredModulePath()
                                                            : request.modulePath;
    Tokens::TokenModule module(modulePath);
    const Tokens::CertificateListing listing = answerOrEndRun(module.listCertificates());
    if (!listing) {
        printFailure(listing);
        return CertificateNotOpened;
    }
    if (listing->isEmpty()) {
        err << QStringLiteral("Nenhum certificado foi encontrado em token ou cartão (módulo %1).").arg(modulePath)
            << '\n';
        return Success;
    }
    const bool namedModule = modulePath != Tokens::TokenModule::defaultModulePath();
    for (const Tokens::TokenCertificate &certificate : listing.value())
        describeTokenCertificate(out, certificate, namedModule ? modulePath : QString());
    out.flush();
    const Core::Result<qint64> written = writeStandardOutput(listed.toUtf8());
    if (!written) {
        err << QStringLiteral("Erro: a lista de certificados não pôde ser escrita na saída padrão: %1")
                   .arg(written.explanation())
            << '\n';
        return OutputNotWritten;
    }
    return Success;
}

OpenedKey openTokenKey(const Request &request)
{
    QTextStream err(stderr);
    const Tokens::Pkcs11Uri uri = Tokens::parsePkcs11Uri(request.certificatePath);
    if (!uri.error.isEmpty()) {
        err << QStringLiteral("Erro: %1.").arg(uri.error) << '\n';
        return OpenedKey::failure(UsageError);
    }
    const QString modulePath = modulePathFor(request, uri);
    auto module = std::make_unique<Tokens::TokenModule>(modulePath);
    const Tokens::CertificateListing listing = answerOrEndRun(module->listCertificates());
    if (!listing) {
        printFailure(listing);
        return OpenedKey::failure(CertificateNotOpened);
    }
    QList<Tokens::TokenCertificate> named;
    for (const Tokens::TokenCertificate &certificate : listing.value()) {
        if (Tokens::uriMatches(uri, certificate))
            named << certificate;
    }
    if (named.isEmpty()) {
        err << QStringLiteral("Erro: nenhum certificado em token ou cartão corresponde a %1. Confira se o token está "
                              "conectado; --listar-tokens mostra os certificados encontrados.")
                   .arg(request.certificatePath)
            << '\n';
        return OpenedKey::failure(CertificateNotOpened);
    }
    if (named.size() > 1) {
        err << QStringLiteral("Erro: %1 certificados correspondem a %2; indique um deles:")
                   .arg(named.size())
                   .arg(request.certificatePath)
            << '\n';
        for (const Tokens::TokenCertificate &certificate : named)
            err << "  " << Tokens::certificateUri(certificate) << '\n';
        return OpenedKey::failure(UsageError);
    }
    const Tokens::TokenCertificate &chosen = named.first();

    const ExitStatus checked =
        checkCertificate(chosen.facts, request.softwareHouseCnpj, request.taxpayerCnpj, request.acceptWarnings);
    if (checked != Success)
        return OpenedKey::failure(checked);

    // The PIN's state now, said before the PIN is tried.
    const Tokens::TokenStatus status = answerOrEndRun(module->status(chosen));
    const Tokens::PinTryDecision decision = Tokens::decidePinTry(status);
    if (decision.refusal != Tokens::TokenFailure::None) {
        if (!status)
            printFailure(status);
        else
            printFailure(Tokens::failureDescription(decision.refusal, status.value(), modulePath), {});
        return OpenedKey::failure(CertificateNotOpened);
    }
    if (!decision.warning.isEmpty())
        err << QStringLiteral("Aviso: %1").arg(decision.warning) << '\n';
    if (decision.consentNeeded && !request.acceptWarnings) {
        err << QStringLiteral("O PIN não foi tentado. Para tentar assim mesmo, use --aceitar-avisos.") << '\n';
        return OpenedKey::failure(BlockedByChecks);
    }

    QString pin;
    if (status->pinPad) {
        err << QStringLiteral("Digite o PIN no teclado do leitor.") << '\n';
    } else {
        Core::Result<QString> read = readPassword(request.passwordFromStandardInput, QStringLiteral("PIN do token: "));
        if (!read) {
            if (interrupted())
                endInterruptedRun();
            err << QStringLiteral("Erro: %1.").arg(read.explanation()) << '\n';
            return OpenedKey::failure(UsageError);
        }
        pin = read.value();
        read->fill(u'\0');
    }
    Tokens::TokenModule::KeyOpening opening = answerOrEndRun(module->openKey(chosen, pin));
    pin.fill(u'\0');
    if (!opening) {
        printFailure(opening);
        return OpenedKey::failure(CertificateNotOpened);
    }
    // Several threads may wait on a signature: each gives up on an interruption, and the
    // run then ends without this key going (see endInterruptedRun).
    return OpenedKey::success(std::make_unique<CodeService::TokenKeySource>(
        std::move(opening.value()),
        [](std::future<Tokens::TokenSignature> answer) { return answerUnlessInterrupted(std::move(answer)); },
        std::move(module)));
}

} // namespace Cli
