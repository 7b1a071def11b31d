/*
 * Asks for a secret on /dev/tty through readLine(), with echo turned off around the read and the
 * saved settings put back after it.
 */
#include "terminal/secret_prompt.h"

#include "terminal/line_input.h"

#include <QByteArray>

#include <cstdio>

#include <termios.h>
#include <unistd.h>

namespace Terminal {

TypedSecret readSecretAtTerminal(const QString &prompt)
{
    TypedSecret typed;
    FILE *terminal = std::fopen("/dev/tty", "r+");
    if (!terminal)
        return typed;
    typed.terminalFound = true;
    std::fputs(prompt.toLocal8Bit().constData(), terminal);
    // The stream turns from writing to reading here, which C allows only after a flush.
    std::fflush(terminal);
    termios saved {};
    const bool echoOff = tcgetattr(fileno(terminal), &saved) == 0;
    if (echoOff) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fileno(terminal), TCSAFLUSH, &silent);
    }
    std::optional<QByteArray> line = readLine(terminal);
    if (echoOff)
        tcsetattr(fileno(terminal), TCSAFLUSH, &saved);
    // The Enter that ended the line was not echoed, so the cursor is moved on here.
    std::fputs("\n", terminal);
    std::fclose(terminal);
    if (!line)
        return typed;
    typed.line = QString::fromUtf8(*line);
    line->fill('\0');
    return typed;
}

QString terminalName()
{
    return QStringLiteral("terminal");
}

} // namespace Terminal
