#pragma once

#include "core/result.h"

#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace Core {

// Why a file was not opened: the kinds callers tell apart.
enum class OpenRefusal {
    None,
    Missing,         // nothing at the path
    Folder,
    NotRegularFile,  // a FIFO, a device, a socket: refused unless a stream was allowed
    TooLarge,        // larger than the caller's limit
    Unreadable,      // the system refused (permission, an I/O error)
};

// How a file may be opened.
struct GuardedOpenRules
{
    // A regular file larger than this is refused before it is read; negative: no limit.
    qint64 sizeLimit = -1;
    // A pipe, a FIFO or a terminal is read as a stream, through a reader that never blocks
    // in the system (see below); otherwise anything but a regular file is refused.
    bool streamAllowed = false;
    // Looked at while a stream is waited for: when it says so, the read fails. Ctrl+C and
    // SIGTERM set what it looks at.
    std::function<bool()> stopWaiting;
};

using GuardedFile = Result<std::unique_ptr<QIODevice>, OpenRefusal>;

// Opens path for reading, never waiting on it and never acting on a device: what the path
// is is looked at before it is opened (opening a FIFO waits for its writer, a tape rewinds),
// the open itself does not block nor take a terminal, and what was opened is looked at again
// (something else may have taken the path meanwhile). The device comes back open, unbuffered.
// A refusal carries a Portuguese explanation and, as details, the system's words.
//
// A stream waits for its writer in poll(), a fifth of a second at a time, looking at
// stopWaiting between waits; a signal cuts a wait short. A FIFO without a writer reads as
// waiting, not as ended, until a writer has come and gone.
GuardedFile openGuarded(const QString &path, const GuardedOpenRules &rules = {});

} // namespace Core
