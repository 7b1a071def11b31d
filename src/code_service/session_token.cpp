// A certificate on a token or smart card, reached through its PKCS #11 module.
#include "code_service/session_private.h"

#include "code_service/token_key.h"
#include "token/pin_policy.h"
#include "token/pkcs11_uri.h"
#include "token/token_failure.h"

namespace CodeService {

std::shared_ptr<Tokens::TokenModule> SigningSession::Private::moduleFor(const Tokens::Pkcs11Uri &uri)
{
    if (settings.module && uri.modulePath.isEmpty())
        return settings.module;
    return std::make_shared<Tokens::TokenModule>(tokenModulePath(settings.modulePath, uri));
}

void SigningSession::Private::leaveBehind(Tokens::TokenModule &module)
{
    module.abandon();
    moduleLeftBehind = true;
}

Core::Result<SigningSession::Private::TokenChoice, SessionFailure>
SigningSession::Private::tokenCertificate(const CertificateReference &reference, bool forChecking)
{
    using Chosen = Core::Result<TokenChoice, SessionFailure>;
    std::shared_ptr<Tokens::TokenModule> module = moduleFor(reference.uri);
    std::optional<Tokens::CertificateListing> listing = await(module->listCertificates());
    if (!listing) {
        leaveBehind(*module);
        return Chosen::failure(SessionFailure::Stopped);
    }
    if (!*listing)
        return Chosen::failure(SessionFailure::NotOpened, listing->explanation(), listing->details());
    QList<Tokens::TokenCertificate> named;
    for (const Tokens::TokenCertificate &certificate : listing->value()) {
        if (Tokens::uriMatches(reference.uri, certificate))
            named << certificate;
    }
    if (named.isEmpty())
        return Chosen::failure(
            SessionFailure::NotOpened,
            forChecking ? QStringLiteral("nenhum certificado em token ou cartão corresponde a %1; --listar-tokens "
                                         "mostra os certificados encontrados.")
                              .arg(reference.text)
                        : QStringLiteral("nenhum certificado em token ou cartão corresponde a %1. Confira se o token "
                                         "está conectado; --listar-tokens mostra os certificados encontrados.")
                              .arg(reference.text));
    if (named.size() > 1) {
        if (forChecking)
            return Chosen::failure(SessionFailure::Unusable,
                                   QStringLiteral("%1 certificados correspondem a %2; indique um deles (--listar-tokens).")
                                       .arg(named.size())
                                       .arg(reference.text));
        QString which = QStringLiteral("%1 certificados correspondem a %2; indique um deles:")
                            .arg(named.size())
                            .arg(reference.text);
        for (const Tokens::TokenCertificate &certificate : named)
            which += QStringLiteral("\n  ") + Tokens::certificateUri(certificate);
        return Chosen::failure(SessionFailure::Unusable, which);
    }
    return Chosen::success({std::move(module), named.first()});
}

SessionKey SigningSession::Private::openTokenKey(const CertificateReference &reference, const QString &softwareHouseCnpj,
                                                 const QString &taxpayerCnpj)
{
    const Core::Result<TokenChoice, SessionFailure> chosen = tokenCertificate(reference, false);
    if (!chosen)
        return SessionKey::failure(chosen);
    const std::shared_ptr<Tokens::TokenModule> module = chosen->module;
    const Tokens::TokenCertificate &certificate = chosen->certificate;
    if (!certificateAccepted(certificate.facts, softwareHouseCnpj, taxpayerCnpj))
        return SessionKey::failure(SessionFailure::Blocked);

    // The PIN's state now, said before the PIN is tried: a locked one never is.
    const std::optional<Tokens::TokenStatus> status = await(module->status(certificate));
    if (!status) {
        leaveBehind(*module);
        return SessionKey::failure(SessionFailure::Stopped);
    }
    const Tokens::PinTryDecision decision = Tokens::decidePinTry(*status);
    if (decision.refusal != Tokens::TokenFailure::None) {
        if (!*status)
            return SessionKey::failure(SessionFailure::NotOpened, status->explanation(), status->details());
        return SessionKey::failure(SessionFailure::NotOpened, Tokens::failureDescription(decision.refusal, status->value(),
                                                                                         module->modulePath()));
    }
    if (!decision.warning.isEmpty() && !frontEnd.confirmPinTry(decision))
        return SessionKey::failure(SessionFailure::Blocked);

    QString pin;
    if (!decision.pinPad) {
        Core::Result<QString, SessionFrontEnd::SecretProblem> typed =
            frontEnd.askSecret(SessionFrontEnd::Secret::TokenPin);
        if (!typed)
            return SessionKey::failure(typed.cause() == SessionFrontEnd::SecretProblem::Stopped
                                           ? SessionFailure::Stopped
                                           : SessionFailure::Unusable,
                                       typed.explanation());
        pin = typed.value();
        typed->fill(u'\0');
        // An empty PIN is no try: said before anything is written or tried.
        if (pin.isEmpty())
            return SessionKey::failure(SessionFailure::NotOpened,
                                       Tokens::failureDescription(Tokens::TokenFailure::PinMissing, status->value(),
                                                                  module->modulePath()));
    }
    const Core::Result<bool, SessionFailure> written = writeMessage(softwareHouseCnpj, taxpayerCnpj);
    if (!written) {
        pin.fill(u'\0');
        return SessionKey::failure(written);
    }
    if (decision.pinPad)
        frontEnd.sayNote(QStringLiteral("Digite o PIN no teclado do leitor."));
    std::optional<Tokens::TokenModule::KeyOpening> opening = await(module->openKey(certificate, pin));
    pin.fill(u'\0');
    if (!opening) {
        leaveBehind(*module);
        return SessionKey::failure(SessionFailure::Stopped);
    }
    if (!*opening)
        return SessionKey::failure(SessionFailure::NotOpened, opening->explanation(), opening->details());
    // Several threads may wait on a signature (a list): the front end's wait serves them all.
    SessionFrontEnd &waiter = frontEnd;
    return SessionKey::success(std::make_unique<TokenKeySource>(
        std::move(opening->value()),
        [&waiter](std::future<Tokens::TokenSignature> answer) { return awaitAnswer(waiter, std::move(answer)); },
        module));
}

} // namespace CodeService
