#pragma once

#include "cloud/cloud_failure.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace Cloud {

// How the PSC's answer to one call ended, as the network saw it.
struct AnswerEnd
{
    int status = 0;              // the HTTP status; 0 when no status line came
    bool whole = false;          // ended by its length, its last chunk, or the close that delimits it
    bool timedOut = false;       // the call's tempo_limite ran out before its end
    qint64 declaredLength = -1;  // its Content-Length; -1 when it had none
    qint64 received = 0;         // bytes of its body that came
};

// Why an answer cannot be read, or nothing when it can: only an answer that came whole within
// the call's tempo_limite is read, never the part that came before a time-out or a closed
// connection. The failure (Network) says which, of the PSC at host.
std::optional<CloudResult<QByteArray>> unfinishedAnswer(const AnswerEnd &end, const QString &host,
                                                        std::chrono::seconds timeout);

} // namespace Cloud
