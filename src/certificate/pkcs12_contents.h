#pragma once

#include "certificate/openssl_handles.h"
#include "core/failure_cause.h"

#include <QString>

#include <vector>

namespace Certificates {

// A password as PKCS #12 takes it: text null for the absent password, which differs from the
// empty one.
struct Pkcs12Password
{
    const char *text = nullptr;
    int length = 0;
};

// No export holds more than a few keys; each costs a key derivation to decrypt, so a file
// with thousands would keep the program busy for nothing.
inline constexpr size_t maximumPkcs12Keys = 16;

struct Pkcs12Contents
{
    std::vector<EvpPkeyHandle> keys;      // every private key, in the file's order
    std::vector<X509Handle> certificates; // every certificate, in the file's order
    Core::FailureCause cause = Core::FailureCause::Unknown;  // None once read
    QString diagnostics;
};

// Decrypts and reads the bags of a PKCS #12 structure whose password is settled, every key
// included: which one signs is the caller's choice. Decrypting fails as WrongPassword, or LegacyCipherUnavailable
// when the cipher has no implementation.
Pkcs12Contents readPkcs12Contents(const PKCS12 *pkcs12, Pkcs12Password password);

} // namespace Certificates
