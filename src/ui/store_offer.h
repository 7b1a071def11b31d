#pragma once

#include "token/token_certificate.h"
#include "ui/certificate_choice.h"

#include <QList>

#include <memory>

namespace Gui {

// The certificates of the Windows user's store as the window offers them beside the tokens'
// (store_offer_windows.cpp); elsewhere there is no store, and nothing is offered
// (store_offer_none.cpp).
class StoreOffer
{
public:
    // Lists the store; nothing when it cannot be read, as on a system without it.
    StoreOffer();
    ~StoreOffer();

    qsizetype size() const;
    CertificateChoice choice(qsizetype index) const;
    // The one chosen last time, by its thumbprint.
    bool isRemembered(qsizetype index) const;
    // The tokens' certificates the store does not offer already: a token's middleware
    // registers them in the store too, and each is offered once, by the store.
    QList<Tokens::TokenCertificate> tokensNotInStore(QList<Tokens::TokenCertificate> onTokens) const;
    // The last choice is this one now, not a token's.
    void remember(qsizetype index) const;
    // The last choice is a token's now.
    static void forgetChoice();

private:
    struct Listing;
    std::unique_ptr<Listing> d;
};

} // namespace Gui
