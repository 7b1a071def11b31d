#pragma once

#include <openssl/types.h>

namespace Certificates {

// The library's own OpenSSL context, with the default and legacy providers loaded once for
// the whole process. Being its own, it reads no openssl.cnf and changes nothing for other
// users of OpenSSL in the process.
OSSL_LIB_CTX *libraryContext();

// False when the legacy provider could not be loaded (its module is missing), so RC2-40 and
// other old exports cannot be decrypted.
bool legacyCiphersAvailable();

} // namespace Certificates
