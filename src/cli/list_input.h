#pragma once

#include <QString>

#include <memory>

class QIODevice;

namespace Cli {

// Opens the list of taxpayers for reading. A regular file is read as a file; anything else
// (a pipe, a FIFO, a terminal, /dev/stdin) as a stream whose every wait gives way to Ctrl+C
// and SIGTERM: reading then fails, and interrupted() is true. Null, with the system's
// reason in error, when the list cannot be opened.
std::unique_ptr<QIODevice> openListInput(const QString &path, QString &error);

} // namespace Cli
