#pragma once

#include "token/pkcs11_objects.h"
#include "token/token_certificate.h"

#include <optional>

namespace Tokens {

// Calls made on the module thread only.

// The certificates that can sign on every initialised token, read without logging in. The
// certificates of authorities kept beside them (the chain) are left out, and a token that
// the module shows in two slots gives its certificates once.
CertificateListing listCertificates(CK_FUNCTION_LIST *api);

// The token that holds the chosen certificate now, found by its serial and the certificate
// itself, whichever slot it is in; nothing when it is not connected.
std::optional<PresentToken> findTokenOf(CK_FUNCTION_LIST *api, const TokenCertificate &choice);

} // namespace Tokens
