#pragma once

#include <QByteArray>

#include <cstdio>
#include <optional>

namespace Terminal {

// One line from `stream`, without its line end (\n or \r\n); nothing at end of input. A read
// that Ctrl+C cuts short ends the line there (see catchInterruptions()).
std::optional<QByteArray> readLine(std::FILE *stream);

} // namespace Terminal
