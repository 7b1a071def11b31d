#pragma once

#include "certificate/openssl_handles.h"

#include <QByteArray>

namespace Certificates {

// One RSA PKCS #1 v1.5 / SHA-256 operation, signing or verifying, set up once and then
// done as often as needed. Each object works on a copy of the key of its own, and fetches
// its algorithms once: objects in different threads then never wait on each other, where
// a shared key (its blinding) and a fetch per call would make them take turns.
// One thread at a time per object.
// The RSA public key of a SubjectPublicKeyInfo (DER), in the library's context of its own;
// null unless the bytes are exactly one RSA key.
EvpPkeyHandle rsaPublicKey(const QByteArray &der);

class RsaOperation
{
public:
    enum class Kind { Sign, Verify };

    // Null handles inside when the key is not plain RSA or cannot be set up; see isReady().
    RsaOperation(const EVP_PKEY *key, Kind kind);
    bool isReady() const { return m_context != nullptr; }

    // The signature of message; empty on failure.
    QByteArray sign(const QByteArray &message);
    // Whether signature is the key's signature of message.
    bool verify(const QByteArray &message, const QByteArray &signature);

private:
    QByteArray digest(const QByteArray &message) const;

    EvpPkeyHandle m_key;
    EvpMdHandle m_sha256;
    EvpPkeyCtxHandle m_context;
};

} // namespace Certificates
