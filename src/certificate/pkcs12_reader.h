#pragma once

#include "certificate/opened_certificate.h"
#include "signing/failure_cause.h"

#include <QString>

#include <memory>

namespace Certificates {

struct OpenResult
{
    std::unique_ptr<OpenedCertificate> certificate;  // null on failure
    Signing::FailureCause cause = Signing::FailureCause::Unknown;  // None on success
    QString diagnostics;  // OpenSSL's or the system's own words, for diagnosis
};

// Opens the PKCS #12 file at path in memory, writing nothing to disk. The password is taken
// as UTF-8, as the openssl tool takes it from `-password env:VAR`, so both open the same
// files. Its copies and the file's bytes are wiped before this returns.
OpenResult openPkcs12(const QString &path, const QString &password);

} // namespace Certificates
