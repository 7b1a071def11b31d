#include "token/token_certificate.h"

#include "core/cnpj.h"

#include <QCoreApplication>

namespace Tokens {

QString displayName(const TokenCertificate &certificate)
{
    const QString holder = certificate.facts.subjectCommonName.isEmpty() ? certificate.label
                                                                          : certificate.facts.subjectCommonName;
    QString text = holder;
    if (!certificate.facts.cnpj.isEmpty())
        text += QStringLiteral(" — CNPJ %1").arg(Core::formatCnpj(certificate.facts.cnpj));
    return text + QStringLiteral(" (token %1)").arg(certificate.tokenLabel);
}

} // namespace Tokens
