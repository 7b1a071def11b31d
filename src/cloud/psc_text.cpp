#include "cloud/psc_text.h"

#include "core/shown_text.h"

#include <QMutexLocker>
#include <QUrl>

#include <algorithm>

namespace Cloud {

namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

} // namespace

QString shownPscText(const QString &text, qsizetype longest)
{
    QString shown;
    const QList<uint> characters = text.toUcs4();
    for (const uint c : characters) {
        const QString one = Core::shownCharacter(char32_t(c));
        if (shown.size() + one.size() > longest)
            return shown + QStringLiteral("…");
        shown += one;
    }
    return shown;
}

bool hasControlCharacters(const QString &text)
{
    const QList<uint> characters = text.toUcs4();
    return std::any_of(characters.cbegin(), characters.cend(), [](uint c) { return isControl(char32_t(c)); });
}

QString withPreposition(const QString &preposition, const QString &step)
{
    static const struct
    {
        const char *preposition;
        const char *article;
        const char *joined;
    } contractions[] = {
        {"a", "a ", "à "},   {"a", "as ", "às "},  {"a", "o ", "ao "},  {"a", "os ", "aos "},
        {"de", "a ", "da "}, {"de", "as ", "das "}, {"de", "o ", "do "}, {"de", "os ", "dos "},
    };
    for (const auto &contraction : contractions) {
        if (preposition == QLatin1String(contraction.preposition)
            && step.startsWith(QLatin1String(contraction.article)))
            return QString::fromUtf8(contraction.joined) + step.mid(qsizetype(qstrlen(contraction.article)));
    }
    return preposition + u' ' + step;
}

SecretMask::~SecretMask()
{
    for (QString &secret : m_secrets)
        secret.fill(u'\0');
}

void SecretMask::add(const QString &secret)
{
    if (secret.isEmpty())
        return;
    const QMutexLocker lock(&m_mutex);
    if (!m_secrets.contains(secret))
        m_secrets << secret;
}

QString SecretMask::masked(QString text) const
{
    const QString hidden = QStringLiteral("[oculto]");
    const QMutexLocker lock(&m_mutex);
    for (const QString &secret : m_secrets) {
        text.replace(secret, hidden);
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        if (encoded != secret)
            text.replace(encoded, hidden, Qt::CaseInsensitive);
    }
    return text;
}

} // namespace Cloud
