#include "cli/password_source.h"

#include "cli/interruption.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>
#include <string>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <qt_windows.h>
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

#ifdef Q_OS_WIN
// One line typed on the console, read as UTF-16 so that no letter depends on the code
// page, without echo; nothing at end of input.
std::optional<QString> readConsoleLine(HANDLE input, HANDLE output)
{
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    SetConsoleMode(input, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    QString line;
    wchar_t character = 0;
    DWORD read = 0;
    bool ended = false;
    while (ReadConsoleW(input, &character, 1, &read, nullptr) && read == 1) {
        if (character == L'\n') {
            ended = true;
            break;
        }
        line.append(QChar(character));
    }
    SetConsoleMode(input, mode);
    DWORD written = 0;
    WriteConsoleW(output, L"\r\n", 2, &written, nullptr);
    if (line.endsWith(u'\r'))
        line.chop(1);
    if (!ended && line.isEmpty())
        return std::nullopt;
    return line;
}
#endif

} // namespace

Core::Result<QString> readPassword(bool fromStandardInput, const QString &prompt)
{
    using Password = Core::Result<QString>;
    const auto notRead = [](const QString &why) { return Password::failure(Core::FailureCause::PasswordNotRead, why); };
    // The option is asked for in this very run; the variable may be left over from another.
    if (!fromStandardInput && qEnvironmentVariableIsSet(passwordVariable()))
        return Password::success(qEnvironmentVariable(passwordVariable()));

    if (fromStandardInput) {
        std::optional<QByteArray> line = readLine(stdin);
        if (interrupted()) {
            if (line)
                line->fill('\0');
            return notRead({});  // nothing to say but the interruption itself
        }
        if (!line)
            return notRead(QStringLiteral("a entrada padrão terminou sem a senha"));
        return Password::success(fromSecretBytes(*line));
    }

#ifdef Q_OS_UNIX
    FILE *terminal = std::fopen("/dev/tty", "r+");
    if (!terminal)
        return notRead(QStringLiteral("não há terminal para pedir a senha: use --senha-stdin ou a variável %1")
                           .arg(QLatin1String(passwordVariable())));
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
    if (interrupted()) {
        if (line)
            line->fill('\0');
        return notRead({});
    }
    if (!line)
        return notRead(QStringLiteral("nenhuma senha foi digitada"));
    return Password::success(fromSecretBytes(*line));
#elif defined(Q_OS_WIN)
    // The console itself, even when standard input is redirected.
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    std::optional<QString> line;
    const bool console = input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE
                         && GetConsoleMode(input, &mode);
    if (console) {
        DWORD written = 0;
        WriteConsoleW(output, reinterpret_cast<const wchar_t *>(prompt.utf16()), DWORD(prompt.size()), &written,
                      nullptr);
        line = readConsoleLine(input, output);
    }
    for (HANDLE handle : {input, output}) {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    if (!console)
        return notRead(QStringLiteral("não há console para pedir a senha: use --senha-stdin ou a variável %1")
                           .arg(QLatin1String(passwordVariable())));
    if (!line)
        return notRead(interrupted() ? QString() : QStringLiteral("nenhuma senha foi digitada"));
    return Password::success(*line);
#else
    return notRead(QStringLiteral("use --senha-stdin ou a variável %1").arg(QLatin1String(passwordVariable())));
#endif
}

} // namespace Cli
