#pragma once

#include "certificate/certificate_facts.h"
#include "core/result.h"
#include "token/pin_state.h"
#include "token/token_failure.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Tokens {

// A certificate found on a token without logging in, and the token it is on.
struct TokenCertificate
{
    QString tokenLabel;
    QString tokenSerial;
    QString tokenManufacturer;
    QString tokenModel;
    QString label;           // the certificate object's own label
    QByteArray id;           // its CKA_ID, which its private key shares
    QByteArray der;
    QByteArray fingerprint;  // SHA-256 of der
    Certificates::CertificateFacts facts;
    PinState pinState;

    // The same certificate on the same token, whatever slot a module puts it in.
    bool sameChoice(const TokenCertificate &other) const
    {
        return tokenSerial == other.tokenSerial && id == other.id && fingerprint == other.fingerprint;
    }
};

// How the certificate is shown for a choice: holder, CNPJ and token.
QString displayName(const TokenCertificate &certificate);

// What the module answers, in the shared result shape: on failure, the description (with
// the PIN's state after it, and the module's path where it matters) as the explanation, and
// the loader's or the module's own words as the details.
using CertificateListing = Core::Result<QList<TokenCertificate>, TokenFailure>;
// The state of the chosen token's PIN, read afresh just before it is tried.
using TokenStatus = Core::Result<PinState, TokenFailure>;
using TokenSignature = Core::Result<QByteArray, TokenFailure>;

// A failed answer of any of these kinds.
template <typename Answer>
Answer tokenFailure(TokenFailure failure, const PinState &stateAfter = {}, const QString &diagnostics = {},
                    const QString &modulePath = {})
{
    return Answer::failure(failure, failureDescription(failure, stateAfter, modulePath), diagnostics);
}

} // namespace Tokens
