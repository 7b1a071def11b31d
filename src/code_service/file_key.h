#pragma once

#include "certificate/opened_certificate.h"
#include "code_service/key_source.h"

#include <memory>

namespace CodeService {

// The key of a PKCS #12 file, opened in the process.
class FileKey : public KeySource
{
public:
    explicit FileKey(std::unique_ptr<Certificates::OpenedCertificate> certificate);

    const Certificates::CertificateFacts &facts() const override { return m_certificate->facts(); }
    Signature sign(const QByteArray &message) const override;
    std::unique_ptr<KeySigner> signerForOneThread() const override;

private:
    std::unique_ptr<Certificates::OpenedCertificate> m_certificate;
};

} // namespace CodeService
