/*
 * Signs and verifies through an OpenSSL context that the constructor prepares and later calls
 * reuse. Both operations hash the message first and give the context only the hash. The context is
 * kept only when its whole setup succeeded, so isReady() answers for the key, the hash algorithm
 * and the padding together.
 */
#include "certificate/rsa_operation.h"

#include "certificate/openssl_context.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

namespace Certificates {

EvpPkeyHandle rsaPublicKey(const QByteArray &der)
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    EvpPkeyHandle key(d2i_PUBKEY_ex(nullptr, &cursor, long(der.size()), libraryContext(), nullptr));
    // Decoding moves the cursor past what it read, so bytes after the key leave it short of the
    // end: a 294-byte key with one byte more stops at 294 of 295 and is refused.
    const bool wholeInput = cursor == reinterpret_cast<const unsigned char *>(der.constData()) + der.size();
    if (!key || !wholeInput || !EVP_PKEY_is_a(key.get(), "RSA"))
        return {};
    return key;
}

RsaOperation::RsaOperation(const EVP_PKEY *key, Kind kind)
{
    // An RSA-PSS key refuses PKCS #1 v1.5 padding; other key types have no such padding at all.
    if (!key || !EVP_PKEY_is_a(key, "RSA"))
        return;
    m_key.reset(EVP_PKEY_dup(const_cast<EVP_PKEY *>(key)));
    m_sha256.reset(EVP_MD_fetch(libraryContext(), "SHA256", nullptr));
    EvpPkeyCtxHandle context(m_key ? EVP_PKEY_CTX_new_from_pkey(libraryContext(), m_key.get(), nullptr) : nullptr);
    // The init call comes first because padding and digest can only be set on a context that knows
    // its operation. The chain stops at the first step that fails, and m_context then stays null.
    const bool ready = context && m_sha256
        && (kind == Kind::Sign ? EVP_PKEY_sign_init(context.get()) : EVP_PKEY_verify_init(context.get())) == 1
        && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1
        && EVP_PKEY_CTX_set_signature_md(context.get(), m_sha256.get()) == 1;
    if (ready)
        m_context = std::move(context);
    ERR_clear_error();
}

QByteArray RsaOperation::digest(const QByteArray &message) const
{
    // Room for the longest digest OpenSSL has; SHA-256 fills 32 bytes and the rest is cut off
    // below.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(message.constData(), size_t(message.size()), reinterpret_cast<unsigned char *>(digest.data()),
                   &length, m_sha256.get(), nullptr)
        != 1)
        return {};
    digest.resize(qsizetype(length));
    return digest;
}

QByteArray RsaOperation::sign(const QByteArray &message)
{
    const QByteArray hash = isReady() ? digest(message) : QByteArray();
    size_t length = 0;
    QByteArray signature;
    // An empty hash means not ready or a failed digest. The call without a buffer only asks how
    // much room a signature needs, 256 bytes for a 2048-bit key; the second call signs and sets
    // the length really written.
    if (!hash.isEmpty()
        && EVP_PKEY_sign(m_context.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(hash.constData()),
                         size_t(hash.size()))
            == 1) {
        signature.resize(qsizetype(length));
        if (EVP_PKEY_sign(m_context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(hash.constData()), size_t(hash.size()))
            == 1)
            signature.resize(qsizetype(length));
        else
            signature.clear();
    }
    ERR_clear_error();
    return signature;
}

bool RsaOperation::verify(const QByteArray &message, const QByteArray &signature)
{
    const QByteArray hash = isReady() ? digest(message) : QByteArray();
    // Only 1 means verified: a mismatch and an error return other values, and a negative one would
    // pass for true if merely tested as a condition.
    const bool verified = !hash.isEmpty()
        && EVP_PKEY_verify(m_context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                           size_t(signature.size()), reinterpret_cast<const unsigned char *>(hash.constData()),
                           size_t(hash.size()))
            == 1;
    // A mismatch can queue errors too; left there, they would pass for the failure of a later call
    // on this thread.
    ERR_clear_error();
    return verified;
}

} // namespace Certificates
