/*
 * Lists the certificates a person can sign with, and finds again the token that holds a chosen
 * one. Both go through certificatesOn(), which opens a session on one token and turns its X.509
 * objects into entries. The listing drops authorities and repeats, then orders the rest; the
 * search compares fresh entries with the choice. Nothing is kept between calls, so each answer
 * reflects the tokens as they are read then.
 */
#include "token/certificate_listing.h"

#include "certificate/der_certificate.h"
#include "certificate/validity_order.h"

#include <QCryptographicHash>

namespace Tokens {

namespace {

// A certificate with what is needed to tell a chain member from a signer; only the inner
// certificate leaves this file.
struct FoundCertificate
{
    TokenCertificate certificate;
    bool authority = false;
    QByteArray subjectName;
    QByteArray issuerName;
};

// A token whose session does not open gives an empty list, so the other tokens are still listed.
std::vector<FoundCertificate> certificatesOn(CK_FUNCTION_LIST *api, const PresentToken &token)
{
    std::vector<FoundCertificate> found;
    const Session session(api, token.slot);
    if (!session.isOpen())
        return found;
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE x509 = CKC_X_509;
    CK_RV rv = CKR_OK;
    const std::vector<CK_OBJECT_HANDLE> objects =
        findObjects(api, session.handle(),
                    {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                     {CKA_CERTIFICATE_TYPE, &x509, sizeof x509}},
                    rv);
    for (const CK_OBJECT_HANDLE object : objects) {
        const std::optional<QByteArray> der = attributeValue(api, session.handle(), object, CKA_VALUE);
        const std::optional<Certificates::DerCertificate> read =
            der ? Certificates::readDerCertificate(*der) : std::nullopt;
        // An object without a value, or whose value does not parse, is skipped and the others are
        // kept.
        if (!read)
            continue;
        FoundCertificate entry;
        TokenCertificate &certificate = entry.certificate;
        certificate.tokenLabel = paddedText(token.info.label, sizeof token.info.label);
        certificate.tokenSerial = paddedText(token.info.serialNumber, sizeof token.info.serialNumber);
        certificate.tokenManufacturer = paddedText(token.info.manufacturerID, sizeof token.info.manufacturerID);
        certificate.tokenModel = paddedText(token.info.model, sizeof token.info.model);
        certificate.label = QString::fromUtf8(attributeValue(api, session.handle(), object, CKA_LABEL).value_or(QByteArray()));
        certificate.id = attributeValue(api, session.handle(), object, CKA_ID).value_or(QByteArray());
        certificate.der = *der;
        certificate.fingerprint = QCryptographicHash::hash(*der, QCryptographicHash::Sha256);
        certificate.facts = read->facts;
        certificate.pinState = PinState::fromTokenFlags(token.info.flags);
        const QByteArray category =
            attributeValue(api, session.handle(), object, CKA_CERTIFICATE_CATEGORY).value_or(QByteArray());
        CK_ULONG categoryValue = 0;
        // The size is checked before the copy because the module chooses the length. A missing or
        // odd-sized category leaves 0, which does not count as an authority.
        if (category.size() == sizeof categoryValue)
            memcpy(&categoryValue, category.constData(), sizeof categoryValue);
        entry.authority = categoryValue == 2;  // "authority", as the token files it
        entry.subjectName = read->subjectNameDer;
        entry.issuerName = read->issuerNameDer;
        found.push_back(std::move(entry));
    }
    return found;
}

// A certificate that issued another one on the same token is part of the chain, not one
// that signs: e-CNPJ tokens often carry their issuers.
bool issuedAnother(const FoundCertificate &candidate, const std::vector<FoundCertificate> &onToken)
{
    // Names are compared in their DER bytes. The fingerprint test keeps a self-signed certificate,
    // whose issuer is its own subject, from counting as the issuer of another when it is alone.
    for (const FoundCertificate &other : onToken) {
        if (other.certificate.fingerprint != candidate.certificate.fingerprint
            && other.issuerName == candidate.subjectName)
            return true;
    }
    return false;
}

} // namespace

CertificateListing listCertificates(CK_FUNCTION_LIST *api)
{
    CK_RV rv = CKR_OK;
    const std::vector<PresentToken> tokens = presentTokens(api, rv);
    if (rv != CKR_OK)
        return tokenFailure<CertificateListing>(TokenFailure::TokenError, {},
                                                QStringLiteral("C_GetSlotList: ") + returnValueName(rv));
    QList<TokenCertificate> certificates;
    for (const PresentToken &token : tokens) {
        const std::vector<FoundCertificate> onToken = certificatesOn(api, token);
        for (const FoundCertificate &entry : onToken) {
            if (entry.authority || issuedAnother(entry, onToken))
                continue;
            // The list spans all tokens, so a certificate met again in a later slot is dropped
            // here and the first one stays.
            const bool seen = std::any_of(certificates.cbegin(), certificates.cend(),
                                          [&entry](const TokenCertificate &listed) {
                                              return listed.sameChoice(entry.certificate);
                                          });
            if (!seen)
                certificates.append(entry.certificate);
        }
    }
    // An expired certificate stays on the token beside its renewal: the renewal comes first.
    const auto factsOf = [](const TokenCertificate &certificate) -> const Certificates::CertificateFacts & {
        return certificate.facts;
    };
    // Ordering waits until every token has been read, so certificates from different tokens are
    // ranked together.
    Certificates::orderForChoice(certificates, factsOf);
    return CertificateListing::success(certificates);
}

std::optional<PresentToken> findTokenOf(CK_FUNCTION_LIST *api, const TokenCertificate &choice)
{
    CK_RV rv = CKR_OK;
    for (const PresentToken &token : presentTokens(api, rv)) {
        // The serial is compared first, which spares opening a session on tokens that cannot
        // match.
        if (paddedText(token.info.serialNumber, sizeof token.info.serialNumber) != choice.tokenSerial)
            continue;
        for (const FoundCertificate &entry : certificatesOn(api, token)) {
            if (entry.certificate.sameChoice(choice))
                return token;
        }
    }
    return std::nullopt;
}

} // namespace Tokens
