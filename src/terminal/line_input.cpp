/*
 * Reads up to a newline or the end of input, one byte at a time.
 */
#include "terminal/line_input.h"

namespace Terminal {

std::optional<QByteArray> readLine(std::FILE *stream)
{
    QByteArray line;
    int c;
    while ((c = std::fgetc(stream)) != EOF && c != '\n')
        line.append(char(c));
    // Bytes left before an end without newline still make a line.
    if (c == EOF && line.isEmpty())
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace Terminal
