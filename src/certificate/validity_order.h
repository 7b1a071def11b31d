#pragma once

#include "certificate/certificate_facts.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <algorithm>

namespace Certificates {

// Whether the certificate's validity ended before now; a date that could not be read is
// not taken for an end.
bool hasExpired(const CertificateFacts &facts, const QDateTime &now = QDateTime::currentDateTimeUtc());

// "válido até DD/MM/AAAA", "vencido em DD/MM/AAAA", "válido a partir de DD/MM/AAAA" or
// "validade desconhecida", as every listing of certificates to choose from says it.
QString validityText(const CertificateFacts &facts, const QDateTime &now = QDateTime::currentDateTimeUtc());

// "de DD/MM/AAAA a DD/MM/AAAA", followed by " — vencido em DD/MM/AAAA" (or " — válido a
// partir de …") when the certificate is not valid now: the command line's listings.
QString validityPeriodText(const CertificateFacts &facts, const QDateTime &now = QDateTime::currentDateTimeUtc());

// Whether a is offered before b: a certificate valid now before one not yet valid, and both
// before an expired one; among the same, the newest first (the later end, then the later
// start). A store or token keeps the expired certificate beside its renewal, and the first
// offered is the one Enter takes.
bool offeredBefore(const CertificateFacts &a, const CertificateFacts &b,
                   const QDateTime &now = QDateTime::currentDateTimeUtc());

// The items in the order offeredBefore gives their facts; equals keep their order.
template <typename Item, typename FactsOf>
void orderForChoice(QList<Item> &items, FactsOf factsOf, const QDateTime &now = QDateTime::currentDateTimeUtc())
{
    std::stable_sort(items.begin(), items.end(), [&factsOf, &now](const Item &a, const Item &b) {
        return offeredBefore(factsOf(a), factsOf(b), now);
    });
}

} // namespace Certificates
