#pragma once

#include <QString>

namespace Signing {

// Why no binding code came out of a run.
enum class FailureCause {
    None,                     // a binding code came out
    WrongPassword,
    FileNotFound,
    CertificateIsFolder,
    CertificateUnreadable,    // the system refused to let the tool read it
    NotPkcs12,
    KeyNotRsa,
    LegacyCipherUnavailable,  // an old RC2-40 export, and no openssl.cfg to open it
    ToolMissing,              // no openssl beside the program nor on the search path
    MessageFileNotWritten,
    NoPrivateKeyFolder,
    Unknown,
};

// The cause a failed run's tool messages point to; Unknown when none is recognised.
FailureCause causeFromToolMessages(const QString &toolMessages);

// True for the failures of the program's own work, as opposed to the tool's or the user's.
bool isProgramFailure(FailureCause cause);

// One sentence, in Portuguese, that names the cause and what the user should check.
QString causeDescription(FailureCause cause);

} // namespace Signing
