#pragma once

#include "core/result.h"

#include <QString>

#include <memory>

class QIODevice;

namespace Cli {

// Opens the list of taxpayers for reading through the guarded open (Core::openGuarded). A
// regular file is read as a file; a pipe, a FIFO, a terminal or /dev/stdin as a stream
// whose every wait gives way to Ctrl+C and SIGTERM: reading then fails, and interrupted()
// is true. A folder or a block device is refused. InputNotRead, with the reason in
// Portuguese as the explanation, when the list cannot be opened.
Core::Result<std::unique_ptr<QIODevice>> openListInput(const QString &path);

} // namespace Cli
