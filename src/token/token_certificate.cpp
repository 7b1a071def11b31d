/*
 * Builds the one-line text that presents a certificate for choice, falling back to the object's
 * label when the subject has no common name.
 */
#include "token/token_certificate.h"

#include "core/cnpj.h"
#include "core/shown_text.h"

#include <QCoreApplication>

namespace Tokens {

QString displayName(const TokenCertificate &certificate)
{
    // The labels are the token's own words.
    const QString holder = certificate.facts.subjectCommonName.isEmpty() ? Core::shownText(certificate.label)
                                                                          : certificate.facts.subjectCommonName;
    QString text = holder;
    // The holder is joined by concatenation, not passed through arg, so a "%1" within a name stays
    // as it is.
    if (!certificate.facts.cnpj.isEmpty())
        text += QStringLiteral(" — CNPJ %1").arg(Core::formatCnpj(certificate.facts.cnpj));
    return text + QStringLiteral(" (token %1)").arg(Core::shownText(certificate.tokenLabel));
}

} // namespace Tokens
