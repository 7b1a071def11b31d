/*
 * Opens RSA signatures with the public key to show what was signed, and computes digests to
 * compare with it. The SignatureOpener constructor prepares one context for PKCS #1 v1.5 recovery,
 * which open() reuses; the raw and PSS variants need other settings, so they build a context per
 * call from the same key and leave the shared one alone. MessageDigester keeps one algorithm and
 * one context for many messages. Since these contexts are reused, an object serves one thread at a
 * time.
 */
#include "certificate/signature_opening.h"

#include "certificate/openssl_context.h"
#include "certificate/openssl_handles.h"
#include "certificate/rsa_operation.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>

namespace Certificates {

// The key is kept beside the context because rawBlock() and isPssSignatureOf() make contexts of
// their own from it. A null context is what marks the opener as not ready.
struct SignatureOpener::Handles
{
    EvpPkeyHandle key;
    EvpPkeyCtxHandle context;
};

namespace {

using X509SigHandle = std::unique_ptr<X509_SIG, FreedWith<X509_SIG_free>>;

// The DigestInfo in recovered, when it is one whole DigestInfo.
bool parseDigestInfo(const QByteArray &recovered, OpenedSignature &opened)
{
    const auto *start = reinterpret_cast<const unsigned char *>(recovered.constData());
    const unsigned char *cursor = start;
    X509SigHandle info(d2i_X509_SIG(nullptr, &cursor, long(recovered.size())));
    // Bytes left over after the structure also mean that this is no DigestInfo. Nothing has been
    // written to opened yet, so the caller gets it back unchanged.
    if (!info || cursor != start + recovered.size())
        return false;
    const X509_ALGOR *algorithm = nullptr;
    const ASN1_OCTET_STRING *digest = nullptr;
    // These pointers belong to info and are not freed here; what is kept of them must be copied
    // before info goes.
    X509_SIG_get0(info.get(), &algorithm, &digest);
    const ASN1_OBJECT *object = nullptr;
    int parameterType = V_ASN1_UNDEF;
    const void *parameter = nullptr;
    X509_ALGOR_get0(&object, &parameterType, &parameter, algorithm);
    // Absent parameters leave the field as it was, while an explicit NULL is recorded as "NULL",
    // so the two can be told apart.
    if (parameterType != V_ASN1_UNDEF)
        opened.parameters = QString::fromLatin1(ASN1_tag2str(parameterType));
    // Read leniently (long-form lengths, say); written back, only DER gives the same bytes.
    unsigned char *encoded = nullptr;
    // With a null pointer given, the encoder allocates the buffer, hence the free below. A SHA-256
    // DigestInfo with NULL parameters takes 51 bytes; with its outer length in long form it takes
    // 52, is written back as 51, and so counts as not DER. A failed encoding returns a negative
    // length, which matches no size, and memcmp is not reached.
    const int encodedLength = i2d_X509_SIG(info.get(), &encoded);
    opened.derEncoded = encodedLength == recovered.size()
                        && std::memcmp(encoded, recovered.constData(), size_t(encodedLength)) == 0;
    OPENSSL_free(encoded);
    const int nid = OBJ_obj2nid(object);
    if (nid != NID_undef) {
        opened.digestName = QString::fromLatin1(OBJ_nid2sn(nid));
    } else {
        // An algorithm OpenSSL has no name for is given by its number; the last argument asks for
        // the dotted form.
        char dotted[128] = {};
        OBJ_obj2txt(dotted, sizeof dotted, object, 1);
        opened.digestName = QString::fromLatin1(dotted);
    }
    opened.digest = QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(digest)),
                               ASN1_STRING_length(digest));
    return true;
}

} // namespace

SignatureOpener::SignatureOpener(const QByteArray &publicKeyDer) : m_handles(std::make_unique<Handles>())
{
    m_handles->key = rsaPublicKey(publicKeyDer);
    EvpPkeyCtxHandle context(m_handles->key
                                 ? EVP_PKEY_CTX_new_from_pkey(libraryContext(), m_handles->key.get(), nullptr)
                                 : nullptr);
    // No digest set: what is recovered is the whole DigestInfo, whatever its algorithm.
    if (context && EVP_PKEY_verify_recover_init(context.get()) == 1
        && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1) {
        // The key size is set together with the context, so it is only filled in for an opener
        // that is ready.
        m_handles->context = std::move(context);
        m_keyBits = EVP_PKEY_get_bits(m_handles->key.get());
    }
    ERR_clear_error();
}

// Defined here, where Handles is complete, because unique_ptr needs the full type to delete it.
SignatureOpener::~SignatureOpener() = default;

bool SignatureOpener::isReady() const
{
    return m_handles->context != nullptr;
}

SignatureOpening SignatureOpener::open(const QByteArray &signature)
{
    if (!isReady())
        return SignatureOpening::failure(OpeningFailure::NotRsaKey, {}, QStringLiteral("não é uma chave pública RSA"));
    QByteArray recovered(EVP_PKEY_get_size(m_handles->key.get()), Qt::Uninitialized);
    size_t length = size_t(recovered.size());
    // A signature is as long as the modulus, 256 bytes for a 2048-bit key, and any other length is
    // refused before OpenSSL is asked. The length variable goes in as the room available and comes
    // out as the bytes left once the padding is removed.
    const bool opened =
        signature.size() == recovered.size()
        && EVP_PKEY_verify_recover(m_handles->context.get(), reinterpret_cast<unsigned char *>(recovered.data()),
                                   &length, reinterpret_cast<const unsigned char *>(signature.constData()),
                                   size_t(signature.size()))
               == 1;
    ERR_clear_error();
    if (!opened)
        return SignatureOpening::failure(OpeningFailure::DoesNotOpen, {},
                                         QStringLiteral("no PKCS #1 v1.5 block under this public key"));
    recovered.resize(qsizetype(length));
    OpenedSignature result;
    result.block = recovered;
    // A block that opens but holds no DigestInfo is still a success: all of it is taken as the
    // digest, and no algorithm is named.
    if (!parseDigestInfo(recovered, result))
        result.digest = recovered;
    ERR_clear_error();
    return SignatureOpening::success(result);
}

// The block with its padding still on, as long as the modulus; empty on failure. As no padding is
// checked, it can give a block for a signature that open() refuses.
QByteArray SignatureOpener::rawBlock(const QByteArray &signature)
{
    if (!isReady() || signature.size() != EVP_PKEY_get_size(m_handles->key.get()))
        return {};
    EvpPkeyCtxHandle context(EVP_PKEY_CTX_new_from_pkey(libraryContext(), m_handles->key.get(), nullptr));
    QByteArray block(signature.size(), Qt::Uninitialized);
    size_t length = size_t(block.size());
    const bool opened = context && EVP_PKEY_verify_recover_init(context.get()) == 1
                        && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) == 1
                        && EVP_PKEY_verify_recover(context.get(), reinterpret_cast<unsigned char *>(block.data()),
                                                   &length,
                                                   reinterpret_cast<const unsigned char *>(signature.constData()),
                                                   size_t(signature.size()))
                               == 1;
    ERR_clear_error();
    if (!opened)
        return {};
    block.resize(qsizetype(length));
    return block;
}

// Takes the digest, already computed, and not the message. The salt length is read from the
// signature itself, so any length the signer chose is accepted.
bool SignatureOpener::isPssSignatureOf(const QByteArray &sha256Digest, const QByteArray &signature)
{
    if (!isReady())
        return false;
    EvpPkeyCtxHandle context(EVP_PKEY_CTX_new_from_pkey(libraryContext(), m_handles->key.get(), nullptr));
    EvpMdHandle sha256(EVP_MD_fetch(libraryContext(), "SHA256", nullptr));
    const bool verified = context && sha256 && EVP_PKEY_verify_init(context.get()) == 1
                          && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PSS_PADDING) == 1
                          && EVP_PKEY_CTX_set_signature_md(context.get(), sha256.get()) == 1
                          && EVP_PKEY_CTX_set_rsa_pss_saltlen(context.get(), RSA_PSS_SALTLEN_AUTO) == 1
                          && EVP_PKEY_verify(context.get(),
                                             reinterpret_cast<const unsigned char *>(signature.constData()),
                                             size_t(signature.size()),
                                             reinterpret_cast<const unsigned char *>(sha256Digest.constData()),
                                             size_t(sha256Digest.size()))
                                 == 1;
    ERR_clear_error();
    return verified;
}

// Tests the shape alone: one DER-style pair of integers with nothing after it. No key is involved,
// so true does not say that the signature verifies.
bool isEcdsaSignature(const QByteArray &bytes)
{
    const auto *start = reinterpret_cast<const unsigned char *>(bytes.constData());
    const unsigned char *cursor = start;
    ECDSA_SIG *signature = d2i_ECDSA_SIG(nullptr, &cursor, long(bytes.size()));
    const bool whole = signature && cursor == start + bytes.size();
    ECDSA_SIG_free(signature);
    ERR_clear_error();
    return whole;
}

struct MessageDigester::Handles
{
    EvpMdHandle algorithm;
    // Allocated once and restarted for each message. It can be null when memory runs out, which
    // isReady() does not show, so the digesting methods test it themselves.
    std::unique_ptr<EVP_MD_CTX, FreedWith<EVP_MD_CTX_free>> context{EVP_MD_CTX_new()};
};

MessageDigester::MessageDigester(const QString &digestName) : m_handles(std::make_unique<Handles>())
{
    // Without a name nothing is fetched, and the digester stays not ready, as it does for a name
    // OpenSSL does not know.
    if (!digestName.isEmpty())
        m_handles->algorithm.reset(EVP_MD_fetch(libraryContext(), digestName.toLatin1().constData(), nullptr));
    ERR_clear_error();
}

MessageDigester::~MessageDigester() = default;

bool MessageDigester::isReady() const
{
    return m_handles->algorithm != nullptr;
}

bool MessageDigester::digestIs(const QByteArray &message, const QByteArray &digest) const
{
    unsigned char computed[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX *context = isReady() ? m_handles->context.get() : nullptr;
    // Initialising again discards whatever an earlier message, finished or failed, left in the
    // context.
    if (!context || EVP_DigestInit_ex2(context, m_handles->algorithm.get(), nullptr) != 1
        || EVP_DigestUpdate(context, message.constData(), size_t(message.size())) != 1
        || EVP_DigestFinal_ex(context, computed, &length) != 1) {
        ERR_clear_error();
        return false;
    }
    // Lengths are compared first, so memcmp stays inside digest: 32 computed bytes against a
    // 20-byte digest is simply false.
    return qsizetype(length) == digest.size() && std::memcmp(computed, digest.constData(), length) == 0;
}

// Empty means failure, as no real digest has zero length.
QByteArray MessageDigester::digest(const QByteArray &message) const
{
    if (!isReady())
        return {};
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_MD_CTX *context = m_handles->context.get();
    if (!context || EVP_DigestInit_ex2(context, m_handles->algorithm.get(), nullptr) != 1
        || EVP_DigestUpdate(context, message.constData(), size_t(message.size())) != 1
        || EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char *>(digest.data()), &length) != 1) {
        ERR_clear_error();
        return {};
    }
    digest.resize(qsizetype(length));
    return digest;
}

} // namespace Certificates
