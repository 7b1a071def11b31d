// The certificates of the Windows user's store, offered at "..." beside the tokens' and a file.
#include "ui/store_offer.h"

#include "code_service/store_and_tokens.h"
#include "windows_store/store_certificate.h"
#include "windows_store/store_listing.h"

#include <QSettings>

namespace Gui {

namespace {

// A certificate of the store is remembered by its SHA-1 thumbprint, as Windows names it; a
// token's by what token_choice.cpp keeps under "token/".
const QString rememberedThumbprint = QStringLiteral("repositorio/sha1");
const QString rememberedToken = QStringLiteral("token");

} // namespace

struct StoreOffer::Listing
{
    QList<WindowsStore::StoreCertificate> certificates;
};

StoreOffer::StoreOffer() : d(std::make_unique<Listing>())
{
    const WindowsStore::StoreListing listing = WindowsStore::listStoreCertificates();
    if (listing)
        d->certificates = listing.value();
}

StoreOffer::~StoreOffer() = default;

qsizetype StoreOffer::size() const
{
    return d->certificates.size();
}

CertificateChoice StoreOffer::choice(qsizetype index) const
{
    const WindowsStore::StoreCertificate &certificate = d->certificates.at(index);
    return CertificateChoice::inStore(WindowsStore::displayName(certificate),
                                      WindowsStore::storeReference(certificate.thumbprint), certificate.facts);
}

bool StoreOffer::isRemembered(qsizetype index) const
{
    return QByteArray::fromHex(QSettings().value(rememberedThumbprint).toByteArray())
        == d->certificates.at(index).thumbprint;
}

QList<Tokens::TokenCertificate> StoreOffer::tokensNotInStore(QList<Tokens::TokenCertificate> onTokens) const
{
    return CodeService::tokensNotInStore(std::move(onTokens), d->certificates);
}

void StoreOffer::remember(qsizetype index) const
{
    QSettings settings;
    settings.setValue(rememberedThumbprint, d->certificates.at(index).thumbprint.toHex());
    settings.remove(rememberedToken);
}

void StoreOffer::forgetChoice()
{
    QSettings().remove(rememberedThumbprint);
}

} // namespace Gui
