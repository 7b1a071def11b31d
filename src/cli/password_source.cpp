#include "cli/password_source.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>
#include <string>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace Cli {

namespace {

// One line from `stream`, without its line end; nothing at end of input.
std::optional<QByteArray> readLine(FILE *stream)
{
    QByteArray line;
    int c;
    while ((c = std::fgetc(stream)) != EOF && c != '\n')
        line.append(char(c));
    if (c == EOF && line.isEmpty())
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QString fromSecretBytes(QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    bytes.fill('\0');
    return text;
}

} // namespace

std::optional<QString> readPassword(bool fromStandardInput, const QString &prompt, QString &error)
{
    if (qEnvironmentVariableIsSet(passwordVariable()))
        return qEnvironmentVariable(passwordVariable());

    if (fromStandardInput) {
        std::optional<QByteArray> line = readLine(stdin);
        if (!line) {
            error = QCoreApplication::translate("Cli", "a entrada padrão terminou sem a senha");
            return std::nullopt;
        }
        return fromSecretBytes(*line);
    }

#ifdef Q_OS_UNIX
    FILE *terminal = std::fopen("/dev/tty", "r+");
    if (!terminal) {
        error = QCoreApplication::translate(
                    "Cli", "não há terminal para pedir a senha: use --senha-stdin ou a variável %1")
                    .arg(QLatin1String(passwordVariable()));
        return std::nullopt;
    }
    std::fputs(prompt.toLocal8Bit().constData(), terminal);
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
    std::fputs("\n", terminal);
    std::fclose(terminal);
    if (!line) {
        error = QCoreApplication::translate("Cli", "nenhuma senha foi digitada");
        return std::nullopt;
    }
    return fromSecretBytes(*line);
#else
    error = QCoreApplication::translate("Cli", "use --senha-stdin ou a variável %1")
                .arg(QLatin1String(passwordVariable()));
    return std::nullopt;
#endif
}

} // namespace Cli
