#include "certificate/opened_certificate.h"

#include "certificate/opened_certificate_private.h"
#include "certificate/rsa_operation.h"

namespace Certificates {

OpenedCertificate::OpenedCertificate(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

OpenedCertificate::OpenedCertificate(OpenedCertificate &&other) noexcept = default;
OpenedCertificate &OpenedCertificate::operator=(OpenedCertificate &&other) noexcept = default;
OpenedCertificate::~OpenedCertificate() = default;

const CertificateFacts &OpenedCertificate::facts() const
{
    return d->facts;
}

QByteArray OpenedCertificate::sign(const QByteArray &message) const
{
    return CertificateSigner(*this).sign(message);
}

CertificateSigner::CertificateSigner(const OpenedCertificate &certificate)
    : m_operation(std::make_unique<RsaOperation>(certificate.d ? certificate.d->key.get() : nullptr,
                                                 RsaOperation::Kind::Sign))
{
}

CertificateSigner::~CertificateSigner() = default;

QByteArray CertificateSigner::sign(const QByteArray &message)
{
    return m_operation->sign(message);
}

} // namespace Certificates
