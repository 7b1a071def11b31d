#pragma once

#include "certificate/certificate_facts.h"
#include "core/result.h"

#include <QByteArray>
#include <QString>

namespace Certificates {

// The certificate alone, without its key, or why it could not be read: always a sentence in
// Portuguese.
using PublicCertificate = Core::Result<CertificateFacts>;

// What an X.509 certificate says, from a file of certificates without keys (a .cer, .crt,
// .pem or .der file, or a PKCS #7 bundle, .p7b: see readCertificateBundle): no password, no
// private key. privateKeyMatches is false, as there is no private key. When the file has
// several, the software house's is chosen as chooseCertificate says, softwareHouseCnpj
// (when known) deciding, and choiceNote says which; a failure when that cannot be told.
PublicCertificate readPublicCertificate(const QByteArray &contents, const QString &softwareHouseCnpj = {});

// The same, read from the file at path (a regular file of a sane size, as a PKCS #12 file is read).
PublicCertificate readPublicCertificateFile(const QString &path, const QString &softwareHouseCnpj = {});

// True when the file holds certificates without keys (see lookAtCertificateFile) rather than
// a PKCS #12 file.
bool looksLikePublicCertificate(const QString &path);

} // namespace Certificates
