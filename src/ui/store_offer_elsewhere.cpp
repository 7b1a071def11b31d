// Outside Windows there is no store: nothing is offered from it.
#include "ui/store_offer.h"

namespace Gui {

struct StoreOffer::Listing
{
};

StoreOffer::StoreOffer() = default;
StoreOffer::~StoreOffer() = default;

qsizetype StoreOffer::size() const
{
    return 0;
}

CertificateChoice StoreOffer::choice(qsizetype) const
{
    return {};
}

bool StoreOffer::isRemembered(qsizetype) const
{
    return false;
}

QList<Tokens::TokenCertificate> StoreOffer::tokensNotInStore(QList<Tokens::TokenCertificate> onTokens) const
{
    return onTokens;
}

void StoreOffer::remember(qsizetype) const
{
}

void StoreOffer::forgetChoice()
{
}

} // namespace Gui
