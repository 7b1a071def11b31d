#pragma once

#include "certificate/certificate_facts.h"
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

struct CertificateListing
{
    QList<TokenCertificate> certificates;
    TokenFailure failure = TokenFailure::None;
    QString diagnostics;  // the loader's or the module's own words
};

// The state of the chosen token's PIN, read afresh just before it is tried.
struct TokenStatus
{
    PinState pinState;
    TokenFailure failure = TokenFailure::None;
    QString diagnostics;
};

struct TokenSignature
{
    QByteArray signature;  // empty on failure
    TokenFailure failure = TokenFailure::None;
    PinState pinStateAfter;
    QString diagnostics;
};

} // namespace Tokens
