#include "certificate/opened_certificate.h"

#include "certificate/opened_certificate_private.h"
#include "certificate/openssl_context.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

namespace Certificates {

namespace {

using EvpMdCtxHandle = std::unique_ptr<EVP_MD_CTX, FreedWith<EVP_MD_CTX_free>>;

} // namespace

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
    // An RSA-PSS key refuses PKCS #1 v1.5 padding; other key types have no such padding at all.
    if (!d || !d->key || !EVP_PKEY_is_a(d->key.get(), "RSA"))
        return {};
    // One context per call: the key itself is only read, so calls in several threads share it.
    const EvpMdCtxHandle context(EVP_MD_CTX_new());
    EVP_PKEY_CTX *keyContext = nullptr;
    size_t length = 0;
    QByteArray signature;
    if (context
        && EVP_DigestSignInit_ex(context.get(), &keyContext, "SHA256", libraryContext(), nullptr, d->key.get(),
                                 nullptr) == 1
        && EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1
        && EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(message.constData()),
                          size_t(message.size())) == 1) {
        signature.resize(qsizetype(length));
        if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                           reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) == 1)
            signature.resize(qsizetype(length));
        else
            signature.clear();
    }
    ERR_clear_error();
    return signature;
}

} // namespace Certificates
