#include "cli/verified_code.h"

#include "core/failure_cause.h"

#include <QCoreApplication>

namespace Cli {

namespace {

QString keyDidNotSign()
{
    return QCoreApplication::translate("Cli", "a chave do certificado não assinou a mensagem");
}

// A file's key, copied for one thread.
class FileKeySigner : public KeySigner
{
public:
    explicit FileKeySigner(const Certificates::OpenedCertificate &certificate) : m_signer(certificate) {}

    QByteArray sign(const QByteArray &message, QString &problem) override
    {
        const QByteArray signature = m_signer.sign(message);
        if (signature.isEmpty())
            problem = keyDidNotSign();
        return signature;
    }

private:
    Certificates::CertificateSigner m_signer;
};

// Any key through its own sign(), which is safe from several threads.
class SharedKeySigner : public KeySigner
{
public:
    explicit SharedKeySigner(const SigningKey &key) : m_key(key) {}
    QByteArray sign(const QByteArray &message, QString &problem) override { return m_key.sign(message, problem); }

private:
    const SigningKey &m_key;
};

} // namespace

std::unique_ptr<KeySigner> SigningKey::signerForOneThread() const
{
    return std::make_unique<SharedKeySigner>(*this);
}

QString SigningKey::codeMismatch() const
{
    return Core::causeDescription(Core::FailureCause::CodeDoesNotMatchCertificate);
}

QByteArray FileKey::sign(const QByteArray &message, QString &problem) const
{
    const QByteArray signature = m_certificate->sign(message);
    if (signature.isEmpty())
        problem = keyDidNotSign();
    return signature;
}

std::unique_ptr<KeySigner> FileKey::signerForOneThread() const
{
    return std::make_unique<FileKeySigner>(*m_certificate);
}

CodeMaker::CodeMaker(const SigningKey &key)
    : m_signer(key.signerForOneThread()), m_verifier(key.facts().publicKeyDer), m_mismatch(key.codeMismatch())
{
}

QString CodeMaker::verifiedCode(const QString &softwareHouseCnpj, const QString &taxpayerCnpj, QString &problem)
{
    const QByteArray message = (softwareHouseCnpj + taxpayerCnpj).toLatin1();
    const QByteArray signature = m_signer->sign(message, problem);
    if (signature.isEmpty())
        return {};
    const QString code = Certificates::bindingCodeText(signature);
    if (!m_verifier.verify(message, code)) {
        problem = m_mismatch;
        return {};
    }
    return code;
}

} // namespace Cli
