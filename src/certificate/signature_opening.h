#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace Certificates {

// Why a signature could not be opened with a public key.
enum class OpeningFailure {
    None,
    NotRsaKey,        // the certificate's key is not plain RSA: nothing to open with
    DoesNotOpen,      // not a PKCS #1 v1.5 signature of this key: another key made it
};

// What an RSA PKCS #1 v1.5 signature holds, recovered with the public key alone.
struct OpenedSignature
{
    // The DigestInfo's algorithm as OpenSSL names it ("SHA256", "SHA1", ...); empty when the
    // signature holds no DigestInfo (bytes signed as they were, without a digest).
    QString digestName;
    // The digest, or the raw bytes signed when there is no DigestInfo.
    QByteArray digest;
    // Everything the padding held, as it was: the DigestInfo's own bytes, or the raw bytes.
    QByteArray block;
    // For a DigestInfo: its algorithm's parameters as ASN.1 names their type ("NULL",
    // "INTEGER", ...; empty when left out), and whether its bytes are the DER of what it says.
    QString parameters;
    bool derEncoded = false;
};

using SignatureOpening = Core::Result<OpenedSignature, OpeningFailure>;

// Opens signatures with one public key (SubjectPublicKeyInfo, DER), one thread at a time,
// with a copy of the key of its own. Opening needs no private key and writes nothing.
class SignatureOpener
{
public:
    explicit SignatureOpener(const QByteArray &publicKeyDer);
    SignatureOpener(const SignatureOpener &) = delete;
    SignatureOpener &operator=(const SignatureOpener &) = delete;
    ~SignatureOpener();

    bool isReady() const;
    // The key's modulus size in bits; 0 when the key is not RSA.
    int keyBits() const { return m_keyBits; }

    SignatureOpening open(const QByteArray &signature);
    // The signature's RSA block with no padding taken off, whatever the padding was; empty
    // when the signature is not a number under the modulus.
    QByteArray rawBlock(const QByteArray &signature);
    // Whether signature is an RSA-PSS signature (SHA-256, any salt length) of sha256Digest.
    bool isPssSignatureOf(const QByteArray &sha256Digest, const QByteArray &signature);

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
    int m_keyBits = 0;
};

// Whether bytes are one whole ECDSA signature (the DER of two INTEGERs), as an EC key makes.
bool isEcdsaSignature(const QByteArray &bytes);

// The digest of message with the algorithm OpenSSL names digestName; empty when the
// algorithm is unknown. One thread at a time.
class MessageDigester
{
public:
    explicit MessageDigester(const QString &digestName);
    MessageDigester(const MessageDigester &) = delete;
    MessageDigester &operator=(const MessageDigester &) = delete;
    ~MessageDigester();

    bool isReady() const;
    QByteArray digest(const QByteArray &message) const;  // a context of its own, reused
    // Whether message's digest is digest, without a copy of either: for trying many messages.
    bool digestIs(const QByteArray &message, const QByteArray &digest) const;

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

} // namespace Certificates
