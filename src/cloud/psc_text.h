#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

namespace Cloud {

// How long a piece of the PSC's own text may be when shown: enough for an OAuth error's
// words, short of a page of echoed request.
inline constexpr qsizetype longestPscWords = 300;

// Text that came from a PSC (its error words, an id, a certificate's name), fit to be shown:
// control characters written as \r, \n, \t or \xNN, so that nothing it holds acts on a
// terminal or draws lines of its own, and cut to `longest` characters with "…".
QString shownPscText(const QString &text, qsizetype longest = longestPscWords);

// Whether text holds a control character (CR, LF, ESC, DEL, C1...): such a value never goes
// into a header, an address or a request.
bool hasControlCharacters(const QString &text);

// The preposition "a" or "de" joined to a step named with its article ("a assinatura",
// "o pedido", "as assinaturas"), as Portuguese writes it: "à assinatura", "do pedido",
// "às assinaturas"; a step without an article gets the preposition as it is.
QString withPreposition(const QString &preposition, const QString &step);

// The secrets a client sent (client_secret, one-time code, token), hidden in whatever a PSC
// says back: as sent and as a form encodes them, since a PSC that echoes a request shows
// them either way. Shared by the calls of one client, from any thread.
class SecretMask
{
public:
    ~SecretMask();
    void add(const QString &secret);
    // text with every secret replaced by "[oculto]".
    QString masked(QString text) const;

private:
    mutable QMutex m_mutex;
    QStringList m_secrets;
};

} // namespace Cloud
