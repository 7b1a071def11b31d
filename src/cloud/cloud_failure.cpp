#include "cloud/cloud_failure.h"

#include "cloud/psc_text.h"

#include <QDateTime>
#include <QLocale>

namespace Cloud {

namespace {

// Retry-After is either seconds or an HTTP date.
QString whenToRetry(const QByteArray &retryAfter)
{
    bool isNumber = false;
    const qlonglong seconds = retryAfter.trimmed().toLongLong(&isNumber);
    if (isNumber && seconds >= 0)
        return QStringLiteral(" Tente de novo em %1 segundos.").arg(seconds);
    const QDateTime date = QDateTime::fromString(QString::fromLatin1(retryAfter.trimmed()), Qt::RFC2822Date);
    if (date.isValid())
        return QStringLiteral(" Tente de novo depois de %1.")
            .arg(QLocale().toString(date.toLocalTime(), QLocale::ShortFormat));
    return QStringLiteral(" Tente de novo em alguns minutos.");
}

} // namespace

QString httpFailureText(int status, const QByteArray &retryAfter, const QString &step)
{
    switch (status) {
    case 400:
        return QStringLiteral("o PSC recusou o pedido %1 (HTTP 400): confira usuario, client_id e client_secret "
                              "no arquivo do PSC.").arg(withPreposition(QStringLiteral("de"), step));
    case 401:
        return QStringLiteral("o PSC recusou %1 (HTTP 401): o código de uso único está errado ou expirou, ou a "
                              "autorização acabou. Gere outro código no aplicativo do PSC e tente de novo.").arg(step);
    case 403:
        return QStringLiteral("o PSC negou %1 (HTTP 403): esta conta ou este client_id não tem permissão para "
                              "assinar com o certificado.").arg(step);
    case 404:
        return QStringLiteral("o PSC não conhece o endereço %1 (HTTP 404): confira o endereco no arquivo do PSC.")
            .arg(withPreposition(QStringLiteral("de"), step));
    case 429:
        return QStringLiteral("o PSC recebeu pedidos demais e recusou %1 (HTTP 429).").arg(step)
               + whenToRetry(retryAfter);
    default:
        break;
    }
    if (status >= 500 && status <= 599)
        return QStringLiteral("o PSC falhou ao atender %1 (HTTP %2), um problema do lado dele. Tente mais tarde.")
                   .arg(step)
                   .arg(status)
               + (retryAfter.isEmpty() ? QString() : whenToRetry(retryAfter));
    return QStringLiteral("o PSC recusou %1 (HTTP %2).").arg(step).arg(status);
}

} // namespace Cloud
