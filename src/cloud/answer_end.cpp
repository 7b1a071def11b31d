#include "cloud/answer_end.h"

#include "core/words_for_count.h"

namespace Cloud {

namespace {

// "chegaram 10 de 22 bytes" when the answer said its length; "chegaram 10 bytes, sem o fim"
// when it did not.
QString howMuchCame(const AnswerEnd &end)
{
    const QString came = Core::forCount(end.received, QStringLiteral("chegou"), QStringLiteral("chegaram"));
    if (end.declaredLength >= 0)
        return QStringLiteral("%1 %2 de %3")
            .arg(came)
            .arg(end.received)
            .arg(Core::counted(end.declaredLength, QStringLiteral("byte"), QStringLiteral("bytes")));
    return QStringLiteral("%1 %2, sem o fim")
        .arg(came, Core::counted(end.received, QStringLiteral("byte"), QStringLiteral("bytes")));
}

} // namespace

std::optional<CloudResult<QByteArray>> unfinishedAnswer(const AnswerEnd &end, const QString &host,
                                                        std::chrono::seconds timeout)
{
    const auto failed = [](const QString &text) {
        return CloudResult<QByteArray>::failure(CloudFailure::Network, text);
    };
    if (end.timedOut) {
        const QString late = QStringLiteral("o PSC (%1) não respondeu em %2, o tempo_limite do arquivo do PSC")
                                 .arg(host, Core::counted(timeout.count(), QStringLiteral("segundo"), QStringLiteral("segundos")));
        if (end.status == 0)
            return failed(late + u'.');
        return failed(QStringLiteral("%1: a resposta veio incompleta (%2).").arg(late, howMuchCame(end)));
    }
    // An error status is read by its status line; a success only by its whole body.
    const bool success = end.status >= 200 && end.status <= 299;
    if (success && !end.whole)
        return failed(QStringLiteral("a resposta do PSC (%1) veio incompleta: a conexão foi fechada quando %2.")
                          .arg(host, howMuchCame(end)));
    return std::nullopt;
}

} // namespace Cloud
