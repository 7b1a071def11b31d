#pragma once

#include <QByteArrayView>
#include <QString>

namespace TaxpayerList {

// The two ways spreadsheets save a list: UTF-8 (with or without a byte-order mark), or
// the Windows code page 1252 of older spreadsheet programs.
enum class Encoding { Utf8, Windows1252 };

// Checks bytes for well-formed UTF-8 a piece at a time, so a whole file is checked without
// being held: a character may be split between two pieces. Overlong forms, surrogates and
// code points past U+10FFFF are not UTF-8.
class Utf8Validator
{
public:
    void feed(QByteArrayView bytes);
    // Nothing wrong so far; the last character may still be open.
    bool isValid() const { return !m_failed; }
    // Nothing wrong and no character left open.
    bool isComplete() const { return !m_failed && m_pending == 0; }

private:
    int m_pending = 0;  // continuation bytes still owed to the current character
    uchar m_lowest = 0x80;  // the next continuation byte must lie in [m_lowest, m_highest]
    uchar m_highest = 0xBF;
    bool m_failed = false;
};

bool isUtf8(QByteArrayView bytes);

// Windows-1252 as the web reads it: Latin-1 but for 0x80-0x9F, where the five unassigned
// bytes stay the control characters of the same value.
QString fromWindows1252(QByteArrayView bytes);

// A field of a file in `encoding`. A field of a UTF-8 file that is not UTF-8 after all is
// read as Windows-1252: only a reader that decided from the start of a stream sees one.
QString decodeField(QByteArrayView bytes, Encoding encoding);

} // namespace TaxpayerList
