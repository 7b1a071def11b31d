#pragma once

#include "certificate/wiped_bytes.h"
#include "core/certificate_size_limit.h"
#include "core/failure_cause.h"

#include <QString>

namespace Certificates {

// The same limit as the procedure that signs through the tool.
using Core::maximumCertificateFileSize;

struct CertificateFileContents
{
    WipedBytes bytes;
    Core::FailureCause cause = Core::FailureCause::Unknown;  // None when bytes were read
    QString diagnostics;  // the system's own words on a failure
};

// Reads the file whole once it is known to be a readable regular file of a sane size. A pipe
// or a device is never read (a pipe would block), nor is a file larger than the limit.
CertificateFileContents readCertificateFile(const QString &path);

} // namespace Certificates
