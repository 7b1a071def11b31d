/*
 * Asks for a secret on the Windows console. The console's own devices are opened by name, the
 * prompt is written, and one line is read with echo off. The previous console mode comes back
 * before the result is built.
 */
#include "terminal/secret_prompt.h"

#include <qt_windows.h>

namespace Terminal {

namespace {

// One line typed on the console, read as UTF-16 so that no letter depends on the code
// page, without echo; nothing at end of input.
std::optional<QString> readConsoleLine(HANDLE input, HANDLE output)
{
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    // Processed input leaves Ctrl+C and backspace to the console, so neither arrives as a
    // character of the secret.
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
    // Enter arrives as \r\n: the loop stops at \n and leaves the \r behind.
    if (line.endsWith(u'\r'))
        line.chop(1);
    // Enter alone gives an empty line, while an end with nothing typed gives no line.
    if (!ended && line.isEmpty())
        return std::nullopt;
    return line;
}

} // namespace

TypedSecret readSecretAtTerminal(const QString &prompt)
{
    // The console itself, even when standard input is redirected.
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    TypedSecret typed;
    // GetConsoleMode() fails on a handle that is not a console, so it serves as the test.
    typed.terminalFound = input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE
                          && GetConsoleMode(input, &mode);
    if (typed.terminalFound) {
        DWORD written = 0;
        WriteConsoleW(output, reinterpret_cast<const wchar_t *>(prompt.utf16()), DWORD(prompt.size()), &written,
                      nullptr);
        typed.line = readConsoleLine(input, output);
    }
    // One of the two may have opened without the other.
    for (HANDLE handle : {input, output}) {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    return typed;
}

QString terminalName()
{
    return QStringLiteral("console");
}

} // namespace Terminal
