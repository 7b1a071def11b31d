#pragma once

#include <QByteArray>
#include <QString>

namespace Core {

// A character as a sentence can show it: a control character (C0, DEL, C1) or a character
// that turns the direction of the text written as an escape ("\n", "\r", "\t", "\0", "\x1b",
// "\u202e"); a byte of a file name that is not UTF-8 (see fileNameFromNative) as "\xe9";
// anything else as itself.
QString shownCharacter(char32_t character);

// Text that came from outside the program (a file, a file name, a PSC, a tool) made safe to
// show on a terminal, in a window or in a report: every character as shownCharacter shows it.
// What it held can no longer move the cursor, start a line of its own or colour the screen,
// and what it was can still be told.
QString shownText(const QString &text);

// A file name as the system gives it (bytes, on Linux) as a QString that gives the same bytes
// back through nativeFileName: UTF-8 is decoded, and each byte that is not part of valid
// UTF-8 (a name written in Latin-1, say) is kept as the lone surrogate U+DC80 + byte, which
// shownCharacter shows as "\xNN". Qt's own decoding makes such bytes U+FFFD, and the file can
// then no longer be named.
QString fileNameFromNative(const QByteArray &native);

// The bytes fileNameFromNative was given back, for a name it made; UTF-8 for any other.
QByteArray nativeFileName(const QString &name);

// True when name holds a byte that fileNameFromNative could not decode: Qt's own file
// classes would name another file.
bool hasUndecodedBytes(const QString &name);

} // namespace Core
