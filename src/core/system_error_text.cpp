/*
 * Turns an errno value into a sentence for the user. portugueseSentence translates the errors it
 * knows and returns an empty string for the rest, which systemErrorText takes as the sign to use
 * its general wording; systemWords supplies the part in parentheses either way.
 */
#include "core/system_error_text.h"

#include <cerrno>
#include <cstring>

namespace Core {

namespace {

// Under the C locale the system speaks English; these are the reasons a user can act on, or
// that a path met on its way.
QString portugueseSentence(int systemError)
{
    switch (systemError) {
    case ENOSPC:
        return QStringLiteral("o disco está cheio");
#ifdef EDQUOT
    // Not every platform defines EDQUOT, so the case is compiled only where it exists.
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
    case ELOOP:
        return QStringLiteral("o caminho tem links simbólicos demais, um apontando para o outro");
    case ENOTDIR:
        return QStringLiteral("uma parte do caminho não é uma pasta");
    case EISDIR:
        return QStringLiteral("é uma pasta, não um arquivo");
    case ENAMETOOLONG:
        return QStringLiteral("o nome do arquivo é longo demais");
    case EIO:
        return QStringLiteral("houve um erro de leitura ou escrita no disco");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("há arquivos abertos demais");
    case ENOMEM:
        return QStringLiteral("falta memória");
    default:
        return {};
    }
}

} // namespace

QString systemWords(int systemError)
{
    // Copied into a QString at once, since a later strerror call may overwrite the buffer.
    return QString::fromLocal8Bit(std::strerror(systemError));
}

QString systemErrorText(int systemError)
{
    const QString sentence = portugueseSentence(systemError);
    if (sentence.isEmpty())
        return QStringLiteral("o sistema recusou a operação (%1)").arg(systemWords(systemError));
    // Both places are filled in one pass, so a percent sign in the system's words is not taken for
    // a placeholder. EACCES gives "sem permissão de acesso (Permission denied)" when the system
    // speaks English.
    return QStringLiteral("%1 (%2)").arg(sentence, systemWords(systemError));
}

} // namespace Core
