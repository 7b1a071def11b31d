#pragma once

#include "certificate/certificate_facts.h"

#include <openssl/types.h>

namespace Certificates {

// The SubjectPublicKeyInfo of the certificate, DER, as the certificate carries it.
QByteArray publicKeyDerOf(X509 *certificate);

// What the certificate says, with the type and size of the private key that signs; whether
// that key is the certificate's own is for the caller to say. Without a key, the key's type is
// empty and its size 0.
CertificateFacts factsFromCertificate(X509 *certificate, const EVP_PKEY *privateKey, bool privateKeyMatches);

} // namespace Certificates
