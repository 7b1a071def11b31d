#pragma once

#include <QString>

#include <optional>

namespace Terminal {

// A secret typed at the terminal itself (Unix's /dev/tty, Windows' console), even when
// standard input is redirected: the prompt shown there, the line read without echo, the echo
// given back whatever happens (Ctrl+C included, see catchInterruptions()).
struct TypedSecret
{
    bool terminalFound = false;   // false: there is no terminal to ask on
    std::optional<QString> line;  // without its line end; nothing at end of input or when cut short
};
TypedSecret readSecretAtTerminal(const QString &prompt);

// What the system calls the place a secret is typed on, for a message: "terminal" or "console".
QString terminalName();

} // namespace Terminal
