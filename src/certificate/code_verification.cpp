#include "certificate/code_verification.h"

#include "certificate/openssl_context.h"
#include "certificate/openssl_handles.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

namespace Certificates {

namespace {

using EvpMdCtxHandle = std::unique_ptr<EVP_MD_CTX, FreedWith<EVP_MD_CTX_free>>;

// The signature a code stands for; empty unless the code is exactly how Base64 writes it
// (padding, no line breaks, no stray bits), so that one signature has one code.
QByteArray signatureOfCode(const QString &code)
{
    const QByteArray text = code.toLatin1();
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || bindingCodeText(*decoded) != code)
        return {};
    return *decoded;
}

EvpPkeyHandle rsaPublicKey(const QByteArray &der)
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    EvpPkeyHandle key(d2i_PUBKEY_ex(nullptr, &cursor, long(der.size()), libraryContext(), nullptr));
    const bool wholeInput = cursor == reinterpret_cast<const unsigned char *>(der.constData()) + der.size();
    if (!key || !wholeInput || !EVP_PKEY_is_a(key.get(), "RSA"))
        return {};
    return key;
}

} // namespace

bool verifyBindingCode(const QByteArray &publicKeyDer, const QByteArray &message, const QString &code)
{
    const QByteArray signature = signatureOfCode(code);
    if (signature.isEmpty() || publicKeyDer.isEmpty())
        return false;
    const EvpPkeyHandle key = rsaPublicKey(publicKeyDer);
    const EvpMdCtxHandle context(EVP_MD_CTX_new());
    EVP_PKEY_CTX *keyContext = nullptr;
    const bool verified = key && context
        && EVP_DigestVerifyInit_ex(context.get(), &keyContext, "SHA256", libraryContext(), nullptr, key.get(),
                                   nullptr) == 1
        && EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1
        && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size())) == 1;
    ERR_clear_error();
    return verified;
}

QString bindingCodeText(const QByteArray &signature)
{
    return QString::fromLatin1(signature.toBase64());
}

} // namespace Certificates
