#pragma once

#include "core/result.h"

#include <QString>

#include <memory>

class QIODevice;

namespace Cli {

// Opens the list of taxpayers for reading. A regular file is read as a file; anything else
// (a pipe, a FIFO, a terminal, /dev/stdin) as a stream whose every wait gives way to Ctrl+C
// and SIGTERM: reading then fails, and interrupted() is true. InputNotRead, with the
// system's reason as the explanation, when the list cannot be opened.
Core::Result<std::unique_ptr<QIODevice>> openListInput(const QString &path);

} // namespace Cli
