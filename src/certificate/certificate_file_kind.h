#pragma once

#include "core/failure_cause.h"

#include <QString>

namespace Certificates {

// What a file given as a certificate holds, told before anything is asked for it.
enum class CertificateFileKind {
    Unreadable,        // missing, a folder, no regular file, too large (by its size alone), refused
    Empty,
    CertificatesOnly,  // X.509 certificates or a PKCS #7 bundle, in DER or PEM: no private key
    Pkcs12,            // a whole PKCS #12 structure: a password opens it
    Unknown,           // none of these
};

struct CertificateFileLook
{
    CertificateFileKind kind = CertificateFileKind::Unknown;
    Core::FailureCause cause = Core::FailureCause::None;  // why, when Unreadable
    QString diagnostics;                                   // the system's words, when Unreadable
};

// Looks at the file as readCertificateFile reads it (a file larger than the limit is told by
// its size, never read), wiping the bytes read.
CertificateFileLook lookAtCertificateFile(const QString &path);

// What the kind means for the user, in Portuguese: a sentence for Empty, CertificatesOnly
// when a key is needed, and Unknown.
QString kindDescription(CertificateFileKind kind);

} // namespace Certificates
