#include "code_service/file_key.h"

#include <QCoreApplication>

namespace CodeService {

namespace {

Signature signedOrRefused(const QByteArray &signature)
{
    if (signature.isEmpty())
        return Signature::failure(SigningFailure::KeyRefused,
                                  QStringLiteral("a chave do certificado não assinou a mensagem"));
    return Signature::success(signature);
}

// A file's key, copied for one thread.
class FileKeySigner : public KeySigner
{
public:
    explicit FileKeySigner(const Certificates::OpenedCertificate &certificate) : m_signer(certificate) {}
    Signature sign(const QByteArray &message) override { return signedOrRefused(m_signer.sign(message)); }

private:
    Certificates::CertificateSigner m_signer;
};

} // namespace

FileKey::FileKey(std::unique_ptr<Certificates::OpenedCertificate> certificate)
    : m_certificate(std::move(certificate))
{
}

Signature FileKey::sign(const QByteArray &message) const
{
    return signedOrRefused(m_certificate->sign(message));
}

std::unique_ptr<KeySigner> FileKey::signerForOneThread() const
{
    return std::make_unique<FileKeySigner>(*m_certificate);
}

} // namespace CodeService
