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

struct Pkcs12Contents
{
    EvpPkeyHandle key;                    // the first private key in the file
    std::vector<X509Handle> certificates; // every certificate, in the file's order
    Core::FailureCause cause = Core::FailureCause::Unknown;  // None once read
    QString diagnostics;
};

// Decrypts and reads the bags of a PKCS #12 structure whose password is settled: keys after
// the first are left encrypted. Decrypting fails as WrongPassword, or LegacyCipherUnavailable
// when the cipher has no implementation.
Pkcs12Contents readPkcs12Contents(const PKCS12 *pkcs12, Pkcs12Password password);

} // namespace Certificates
