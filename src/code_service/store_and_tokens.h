#pragma once

#include "token/token_certificate.h"
#include "windows_store/store_certificate.h"

#include <QList>

namespace CodeService {

// The certificates on tokens that the store does not already offer: a token's middleware
// registers its certificates in the store too, and each is to be offered once, by the store,
// whose middleware asks for its own PIN.
QList<Tokens::TokenCertificate> tokensNotInStore(QList<Tokens::TokenCertificate> onTokens,
                                                 const QList<WindowsStore::StoreCertificate> &inStore);

} // namespace CodeService
