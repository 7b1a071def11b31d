#pragma once

#include "certificate/certificate_facts.h"
#include "core/result.h"

#include <QByteArray>
#include <QString>

namespace Certificates {

// The certificate alone, without its key, or why it could not be read.
using PublicCertificate = Core::Result<CertificateFacts>;

// What an X.509 certificate in PEM or DER says (a .cer, .crt, .pem or .der file): no password,
// no private key. privateKeyMatches is false, as there is no private key.
PublicCertificate readPublicCertificate(const QByteArray &contents);

// The same, read from the file at path (a regular file of a sane size, as a PKCS #12 file is read).
PublicCertificate readPublicCertificateFile(const QString &path);

// True when the file's first bytes look like a certificate alone (PEM "BEGIN CERTIFICATE",
// or a DER X.509 certificate) rather than a PKCS #12 file.
bool looksLikePublicCertificate(const QString &path);

} // namespace Certificates
