#pragma once

#include "core/result.h"

#include <QString>

#include <memory>

class QIODevice;

namespace Terminal {

// True while standard error is a terminal a person reads (for a progress line).
bool standardErrorIsTerminal();

// True when path names the file standard input is, as the process stands now: Unix's
// /dev/stdin, /dev/fd/0, /proc/self/fd/0 or the file redirected with <; Windows' CON. ("-"
// is the caller's to tell.)
bool isStandardInput(const QString &path);

// True when both paths name one file that exists, however each is spelled (a symbolic or hard
// link, "..", another case where names ignore it): its identity on disk, not its name.
bool isSameFile(const QString &first, const QString &second);

// A file or stream the user named, opened for reading through the guarded open
// (Core::openGuarded): a regular file as a file; a pipe, a FIFO, a terminal or /dev/stdin as
// a stream whose every wait gives way to Ctrl+C and SIGTERM (see catchInterruptions()):
// reading then fails, and interrupted() is true. A folder or a block device is refused.
// InputNotRead, with the reason in Portuguese as the explanation, when it cannot be opened.
Core::Result<std::unique_ptr<QIODevice>> openInput(const QString &path);

// Standard input opened to be read to its end, every wait of it giving way to Ctrl+C and
// SIGTERM (see catchInterruptions()): the read then fails. InputNotRead, with the reason in
// Portuguese as the explanation, when it cannot be opened.
Core::Result<std::unique_ptr<QIODevice>> openStandardInput();

} // namespace Terminal
