#pragma once

#include "certificate/der_certificate.h"
#include "core/result.h"

#include <QByteArray>

#include <vector>

namespace Certificates {

// The certificates of a file that holds certificates and no key: one X.509 certificate in
// DER, PEM blocks of certificates or of PKCS #7 bundles, or a PKCS #7 bundle in DER (.p7b,
// .p7c), in the file's order, each once. A failure when none could be read, with the reason.
using CertificateBundle = Core::Result<std::vector<DerCertificate>>;
CertificateBundle readCertificateBundle(const QByteArray &contents);

// True when the contents hold at least one certificate in one of the forms above, whether
// it can be used or not: what tells such a file from a PKCS #12 without reading it as one.
bool holdsCertificatesOnly(const QByteArray &contents);

} // namespace Certificates
