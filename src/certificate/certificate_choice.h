#pragma once

#include "certificate/der_certificate.h"
#include "core/result.h"

#include <QString>

#include <vector>

namespace Certificates {

// How a certificate is named to the user: its holder and CNPJ.
QString certificateName(const CertificateFacts &facts);

// The certificate of the software house among those of one file, chosen by rule, never by
// its place in the file: the one with the software house's CNPJ when that is given, else the
// only one that is no authority's (or the only one at all). The chosen one's facts say how it
// was chosen (choiceNote) when there were others. A failure naming the candidates when two
// or more could be meant; certificates must not be empty.
Core::Result<DerCertificate> chooseCertificate(const std::vector<DerCertificate> &certificates,
                                               const QString &softwareHouseCnpj);

} // namespace Certificates
