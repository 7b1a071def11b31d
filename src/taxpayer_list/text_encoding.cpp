#include "taxpayer_list/text_encoding.h"

namespace TaxpayerList {

namespace {

// What 0x80-0x9F stand for; the rest of the code page is Latin-1.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

} // namespace

void Utf8Validator::feed(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (m_failed)
            return;
        const auto byte = static_cast<uchar>(c);
        if (m_pending > 0) {
            if (byte < m_lowest || byte > m_highest) {
                m_failed = true;
                return;
            }
            --m_pending;
            m_lowest = 0x80;
            m_highest = 0xBF;
            continue;
        }
        if (byte < 0x80)
            continue;
        // The lead byte says how many continuation bytes follow; for a few leads the
        // first of them is narrowed, which rules out overlong forms, surrogates and
        // anything past U+10FFFF.
        if (byte >= 0xC2 && byte <= 0xDF) {
            m_pending = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            m_pending = 2;
            if (byte == 0xE0)
                m_lowest = 0xA0;
            else if (byte == 0xED)
                m_highest = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            m_pending = 3;
            if (byte == 0xF0)
                m_lowest = 0x90;
            else if (byte == 0xF4)
                m_highest = 0x8F;
        } else {
            m_failed = true;
        }
    }
}

bool isUtf8(QByteArrayView bytes)
{
    Utf8Validator validator;
    validator.feed(bytes);
    return validator.isComplete();
}

QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<uchar>(c);
        *out++ = QChar(byte >= 0x80 && byte <= 0x9F ? windows1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

QString decodeField(QByteArrayView bytes, Encoding encoding)
{
    if (encoding == Encoding::Utf8 && isUtf8(bytes))
        return QString::fromUtf8(bytes);
    return fromWindows1252(bytes);
}

} // namespace TaxpayerList
