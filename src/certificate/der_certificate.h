#pragma once

#include "certificate/certificate_facts.h"

#include <QByteArray>

#include <optional>

// OpenSSL's X509, declared here so that the libraries that read certificates through this
// header (tokens, the Windows store) need no OpenSSL headers of their own.
struct x509_st;

namespace Certificates {

// A certificate that came alone, without its key: one kept on a token, say.
struct DerCertificate
{
    // As for a file; the key's type and size are those of the certificate's public key, and
    // privateKeyMatches is true: whose key signs is settled by checking what it signed.
    CertificateFacts facts;
    // The names as the certificate encodes them, to tell which certificate issued which.
    QByteArray subjectNameDer;
    QByteArray issuerNameDer;
    // An authority's certificate (basicConstraints CA), which never signs a binding code.
    bool certificateAuthority = false;
};

// Why a certificate could not be taken.
enum class DerProblem {
    None,
    NotACertificate,       // not one whole X.509 certificate
    PublicKeyUnreadable,   // a certificate, but its public key is of an algorithm OpenSSL cannot decode
};

// What the DER certificate says, read as a certificate inside a PKCS #12 file is; nothing
// when the bytes are not one whole X.509 certificate, or its public key cannot be decoded
// (nothing could be checked with it), with the reason in problem when given.
std::optional<DerCertificate> readDerCertificate(const QByteArray &der, DerProblem *problem = nullptr);

// The same, of a certificate OpenSSL decoded already (from a PEM block or a PKCS #7 bundle).
std::optional<DerCertificate> readX509Certificate(x509_st *certificate, DerProblem *problem = nullptr);

} // namespace Certificates
