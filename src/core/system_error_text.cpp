#include "core/system_error_text.h"

#include <cerrno>
#include <cstring>

namespace Core {

namespace {

// Under the C locale the system speaks English; these are the reasons a user can act on.
QString portugueseSentence(int systemError)
{
    switch (systemError) {
    case ENOSPC:
        return QStringLiteral("o disco está cheio");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("a cota de disco do usuário acabou");
#endif
    case EROFS:
        return QStringLiteral("o disco só permite leitura");
    case EACCES:
    case EPERM:
        return QStringLiteral("sem permissão de acesso");
    case ENOENT:
        return QStringLiteral("o arquivo ou a pasta não existe");
    case EFBIG:
        return QStringLiteral("o arquivo passou do tamanho permitido");
    case EPIPE:
        return QStringLiteral("quem lia a saída já a fechou");
    default:
        return {};
    }
}

} // namespace

QString systemWords(int systemError)
{
    return QString::fromLocal8Bit(std::strerror(systemError));
}

QString systemErrorText(int systemError)
{
    const QString sentence = portugueseSentence(systemError);
    return sentence.isEmpty() ? systemWords(systemError)
                              : QStringLiteral("%1 (%2)").arg(sentence, systemWords(systemError));
}

} // namespace Core
