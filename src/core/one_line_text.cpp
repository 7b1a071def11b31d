/*
 * Swaps control characters one for one in a copy, so the length never changes: "\r\n" becomes two
 * blanks.
 */
#include "core/one_line_text.h"

namespace Core {

QString oneLineText(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        if (c.category() != QChar::Other_Control)
            continue;
        c = c.isSpace() ? QChar(u' ') : QChar(QChar::ReplacementCharacter);
    }
    return line;
}

} // namespace Core
