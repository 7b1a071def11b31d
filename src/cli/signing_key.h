#pragma once

#include "certificate/certificate_facts.h"
#include "certificate/opened_certificate.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace Cli {

// Signs with a key for one thread at a time.
class KeySigner
{
public:
    virtual ~KeySigner() = default;
    // As SigningKey::sign.
    virtual QByteArray sign(const QByteArray &message, QString &problem) = 0;
};

// The private key that signs the run's codes, in a file or on a token, and its certificate.
class SigningKey
{
public:
    virtual ~SigningKey() = default;
    virtual const Certificates::CertificateFacts &facts() const = 0;
    // RSA PKCS #1 v1.5 over SHA-256; empty, with the reason in Portuguese in `problem`, on
    // failure. Safe from several threads at once.
    virtual QByteArray sign(const QByteArray &message, QString &problem) const = 0;
    // A signer for one thread; where the key allows, one that never waits on other
    // threads' signers. By default it goes through sign().
    virtual std::unique_ptr<KeySigner> signerForOneThread() const;
    // Why a code it made may not verify against its certificate, in Portuguese.
    virtual QString codeMismatch() const;
};

// A key opened from a PKCS #12 file.
class FileKey : public SigningKey
{
public:
    explicit FileKey(std::unique_ptr<Certificates::OpenedCertificate> certificate)
        : m_certificate(std::move(certificate))
    {
    }
    const Certificates::CertificateFacts &facts() const override { return m_certificate->facts(); }
    QByteArray sign(const QByteArray &message, QString &problem) const override;
    std::unique_ptr<KeySigner> signerForOneThread() const override;

private:
    std::unique_ptr<Certificates::OpenedCertificate> m_certificate;
};

} // namespace Cli
