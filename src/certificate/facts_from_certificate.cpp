#include "certificate/facts_from_certificate.h"

#include "certificate/certificate_policy.h"
#include "certificate/cnpj_in_certificate.h"
#include "core/shown_text.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace Certificates {

namespace {

// Invalid when OpenSSL cannot make sense of the time: a date that does not exist, say.
QDateTime utcDateTime(const ASN1_TIME *time)
{
    struct tm parts = {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

} // namespace

QByteArray publicKeyDerOf(X509 *certificate)
{
    unsigned char *der = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
    if (length <= 0)
        return {};
    const QByteArray copy(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return copy;
}

CertificateFacts factsFromCertificate(X509 *certificate, const EVP_PKEY *privateKey, bool privateKeyMatches)
{
    CertificateFacts facts;
    facts.cnpj = cnpjInCertificate(certificate);
    facts.kind = certificateKind(certificate);
    // The names are only ever shown, and whoever made the certificate chose them: a line
    // break or an escape sequence in one must not reach a terminal or a window as it is.
    facts.subjectCommonName = Core::shownText(commonName(X509_get_subject_name(certificate)));
    facts.issuerCommonName = Core::shownText(commonName(X509_get_issuer_name(certificate)));
    facts.notBefore = utcDateTime(X509_get0_notBefore(certificate));
    facts.notAfter = utcDateTime(X509_get0_notAfter(certificate));
    // No key, no type: OpenSSL's getters take none.
    facts.keyType = privateKey ? QString::fromUtf8(EVP_PKEY_get0_type_name(privateKey)) : QString();
    facts.keyBits = privateKey ? EVP_PKEY_get_bits(privateKey) : 0;
    facts.privateKeyMatches = privateKeyMatches;
    const bool keyUsageGiven = (X509_get_extension_flags(certificate) & EXFLAG_KUSAGE) != 0;
    facts.issuesCertificates = (X509_get_extension_flags(certificate) & EXFLAG_CA) != 0 && keyUsageGiven
                               && (X509_get_key_usage(certificate) & KU_KEY_CERT_SIGN) != 0;
    facts.publicKeyDer = publicKeyDerOf(certificate);
    unsigned char *der = nullptr;
    const int derLength = i2d_X509(certificate, &der);
    if (derLength > 0)
        facts.certificateDer = QByteArray(reinterpret_cast<const char *>(der), derLength);
    OPENSSL_free(der);
    return facts;
}

} // namespace Certificates
