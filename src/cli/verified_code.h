#pragma once

#include "certificate/opened_certificate.h"

#include <QString>

namespace Cli {

// The binding code of the software house's CNPJ followed by the taxpayer's, signed with
// the certificate's key and verified against the certificate; empty, with the reason in
// Portuguese in `problem`, when no such code came out. Safe from several threads at once.
QString verifiedCode(const Certificates::OpenedCertificate &certificate, const QString &softwareHouseCnpj,
                     const QString &taxpayerCnpj, QString &problem);

} // namespace Cli
