#include "code_service/store_and_tokens.h"

#include <algorithm>

namespace CodeService {

QList<Tokens::TokenCertificate> tokensNotInStore(QList<Tokens::TokenCertificate> onTokens,
                                                 const QList<WindowsStore::StoreCertificate> &inStore)
{
    const auto inTheStore = [&inStore](const Tokens::TokenCertificate &token) {
        return std::any_of(inStore.begin(), inStore.end(),
                           [&token](const WindowsStore::StoreCertificate &stored) { return stored.der == token.der; });
    };
    onTokens.erase(std::remove_if(onTokens.begin(), onTokens.end(), inTheStore), onTokens.end());
    return onTokens;
}

} // namespace CodeService
