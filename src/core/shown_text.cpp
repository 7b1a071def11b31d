#include "core/shown_text.h"

namespace Core {

namespace {

// Where a byte of a name that is not UTF-8 is kept: the low surrogates U+DC80 to U+DCFF,
// which valid UTF-16 never holds alone.
constexpr char16_t undecodedByteBase = 0xdc00;

bool isUndecodedByte(char16_t unit)
{
    return unit >= undecodedByteBase + 0x80 && unit <= undecodedByteBase + 0xff;
}

// Characters that reverse or embed the direction of what follows: a name holding one is shown
// in another order than it is written.
bool turnsDirection(char32_t c)
{
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f
           || c == 0x061c;
}

// The code point of the valid UTF-8 sequence at bytes[at], and its length; 0 when there is none.
int utf8SequenceAt(const QByteArray &bytes, qsizetype at, char32_t &codePoint)
{
    const auto byte = [&bytes](qsizetype i) { return quint8(bytes.at(i)); };
    const quint8 lead = byte(at);
    int length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, codePoint = lead & 0x1f, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, codePoint = lead & 0x0f, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, codePoint = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const quint8 next = byte(at + i);
        if ((next & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and what lies past Unicode are not UTF-8.
    if (codePoint < least || (codePoint >= 0xd800 && codePoint <= 0xdfff) || codePoint > 0x10ffff)
        return 0;
    return length;
}

} // namespace

QString shownCharacter(char32_t c)
{
    switch (c) {
    case U'\n':
        return QStringLiteral("\\n");
    case U'\r':
        return QStringLiteral("\\r");
    case U'\t':
        return QStringLiteral("\\t");
    case U'\0':
        return QStringLiteral("\\0");
    default:
        break;
    }
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    if (c <= 0xffff && isUndecodedByte(char16_t(c)))
        return QStringLiteral("\\x%1").arg(uint(c - undecodedByteBase), 2, 16, QLatin1Char('0'));
    if (turnsDirection(c) || (c >= 0xd800 && c <= 0xdfff))
        return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    return QString::fromUcs4(&c, 1);
}

QString shownText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            shown += shownCharacter(QChar::surrogateToUcs4(unit, text.at(i + 1)));
            ++i;
        } else {
            shown += shownCharacter(unit.unicode());
        }
    }
    return shown;
}

QString fileNameFromNative(const QByteArray &native)
{
    QString name;
    name.reserve(native.size());
    for (qsizetype at = 0; at < native.size();) {
        char32_t codePoint = 0;
        const int length = utf8SequenceAt(native, at, codePoint);
        if (length == 0) {
            name += QChar(char16_t(undecodedByteBase + quint8(native.at(at))));
            ++at;
            continue;
        }
        name += QString::fromUcs4(&codePoint, 1);
        at += length;
    }
    return name;
}

QByteArray nativeFileName(const QString &name)
{
    QByteArray native;
    native.reserve(name.size());
    qsizetype decodedFrom = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isUndecodedByte(name.at(i).unicode()))
            continue;
        native += QStringView(name).mid(decodedFrom, i - decodedFrom).toUtf8();
        native += char(name.at(i).unicode() - undecodedByteBase);
        decodedFrom = i + 1;
    }
    native += QStringView(name).mid(decodedFrom).toUtf8();
    return native;
}

bool hasUndecodedBytes(const QString &name)
{
    for (const QChar unit : name) {
        if (isUndecodedByte(unit.unicode()))
            return true;
    }
    return false;
}

} // namespace Core
