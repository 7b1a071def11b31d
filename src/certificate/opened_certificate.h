#pragma once

#include "certificate/certificate_facts.h"

#include <QByteArray>

#include <memory>

namespace Certificates {

// A PKCS #12 certificate opened in memory, with its private key. Made by openPkcs12.
class OpenedCertificate
{
public:
    struct Private;  // the key itself, in OpenSSL's terms: opened_certificate_private.h

    explicit OpenedCertificate(std::unique_ptr<Private> d);
    OpenedCertificate(OpenedCertificate &&other) noexcept;
    OpenedCertificate &operator=(OpenedCertificate &&other) noexcept;
    ~OpenedCertificate();  // frees the key, which OpenSSL wipes

    const CertificateFacts &facts() const;

    // RSA PKCS #1 v1.5 over SHA-256 of message, as the raw signature bytes; empty on failure,
    // and for any key that is not plain RSA. Safe to call from several threads at once; for
    // many signatures, a CertificateSigner per thread is faster.
    QByteArray sign(const QByteArray &message) const;

private:
    friend class CertificateSigner;
    std::unique_ptr<Private> d;
};

// Signs as OpenedCertificate::sign does, for one thread at a time, with a copy of the key
// and algorithms of its own: signers in different threads never wait on each other.
class CertificateSigner
{
public:
    explicit CertificateSigner(const OpenedCertificate &certificate);
    CertificateSigner(const CertificateSigner &) = delete;
    CertificateSigner &operator=(const CertificateSigner &) = delete;
    ~CertificateSigner();

    QByteArray sign(const QByteArray &message);

private:
    std::unique_ptr<class RsaOperation> m_operation;
};

} // namespace Certificates
