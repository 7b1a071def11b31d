#pragma once

#include "core/result.h"

#include <QString>

#include <optional>

namespace Cli {

// The environment variable a script may hand the password in.
inline const char *passwordVariable() { return "GERADOR_VINCULACAO_SENHA"; }

// The certificate's password, never from the command line, where every user of the
// machine can read it: from standard input when fromStandardInput (one line), else from the
// environment variable, else asked on the terminal, with prompt, without echo.
// PasswordNotRead when none of them gives one (no terminal to ask on, end of input), with
// the reason as the explanation; with no explanation when Ctrl+C or SIGTERM cut the wait short.
Core::Result<QString> readPassword(bool fromStandardInput, const QString &prompt);

} // namespace Cli
