#include "certificate/validity_order.h"

namespace Certificates {

namespace {

const QString dateFormat = QStringLiteral("dd/MM/yyyy");

// 0: valid now; 1: not yet valid, or its dates unknown; 2: expired.
int validityRank(const CertificateFacts &facts, const QDateTime &now)
{
    if (hasExpired(facts, now))
        return 2;
    if (!facts.notAfter.isValid() || !facts.notBefore.isValid() || facts.notBefore > now)
        return 1;
    return 0;
}

} // namespace

bool hasExpired(const CertificateFacts &facts, const QDateTime &now)
{
    return facts.notAfter.isValid() && facts.notAfter < now;
}

QString validityText(const CertificateFacts &facts, const QDateTime &now)
{
    if (!facts.notAfter.isValid())
        return QStringLiteral("validade desconhecida");
    if (hasExpired(facts, now))
        return QStringLiteral("vencido em %1").arg(facts.notAfter.toUTC().toString(dateFormat));
    if (facts.notBefore.isValid() && facts.notBefore > now)
        return QStringLiteral("válido a partir de %1").arg(facts.notBefore.toUTC().toString(dateFormat));
    return QStringLiteral("válido até %1").arg(facts.notAfter.toUTC().toString(dateFormat));
}

QString validityPeriodText(const CertificateFacts &facts, const QDateTime &now)
{
    const QString period = QStringLiteral("de %1 a %2").arg(facts.notBefore.toUTC().toString(dateFormat),
                                                           facts.notAfter.toUTC().toString(dateFormat));
    return validityRank(facts, now) == 0 || !facts.notAfter.isValid()
               ? period
               : period + QStringLiteral(" — ") + validityText(facts, now);
}

bool offeredBefore(const CertificateFacts &a, const CertificateFacts &b, const QDateTime &now)
{
    const int rankA = validityRank(a, now);
    const int rankB = validityRank(b, now);
    if (rankA != rankB)
        return rankA < rankB;
    if (a.notAfter != b.notAfter)
        return a.notAfter > b.notAfter;
    return a.notBefore > b.notBefore;
}

} // namespace Certificates
