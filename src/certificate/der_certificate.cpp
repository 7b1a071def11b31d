#include "certificate/der_certificate.h"

#include "certificate/facts_from_certificate.h"
#include "certificate/openssl_context.h"
#include "certificate/openssl_handles.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace Certificates {

namespace {

QByteArray nameDer(const X509_NAME *name)
{
    const unsigned char *der = nullptr;
    size_t length = 0;
    if (!name || X509_NAME_get0_der(name, &der, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(der), qsizetype(length));
}

} // namespace

std::optional<DerCertificate> readX509Certificate(X509 *certificate, DerProblem *problem)
{
    // The key is looked at before anything is read from it: a certificate of an algorithm
    // no provider decodes has none, and nothing could be checked or signed with it.
    const EVP_PKEY *publicKey = X509_get0_pubkey(certificate);
    ERR_clear_error();
    if (!publicKey) {
        if (problem)
            *problem = DerProblem::PublicKeyUnreadable;
        return std::nullopt;
    }
    DerCertificate result;
    // The public key stands for the private one, which stays on the token.
    result.facts = factsFromCertificate(certificate, publicKey, true);
    result.subjectNameDer = nameDer(X509_get_subject_name(certificate));
    result.issuerNameDer = nameDer(X509_get_issuer_name(certificate));
    result.certificateAuthority = (X509_get_extension_flags(certificate) & EXFLAG_CA) != 0;
    ERR_clear_error();
    if (problem)
        *problem = DerProblem::None;
    return result;
}

std::optional<DerCertificate> readDerCertificate(const QByteArray &der, DerProblem *problem)
{
    const auto *start = reinterpret_cast<const unsigned char *>(der.constData());
    const unsigned char *cursor = start;
    X509Handle certificate(X509_new_ex(libraryContext(), nullptr));
    X509 *decoded = certificate.get();
    if (!certificate || !d2i_X509(&decoded, &cursor, long(der.size())) || cursor != start + der.size()) {
        ERR_clear_error();
        if (problem)
            *problem = DerProblem::NotACertificate;
        return std::nullopt;
    }
    return readX509Certificate(certificate.get(), problem);
}

} // namespace Certificates
