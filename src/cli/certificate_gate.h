#pragma once

#include "certificate/pkcs12_reader.h"
#include "cli/exit_status.h"

#include <QString>

namespace Cli {

// Opens the certificate and applies the checks before signing, once for the whole run,
// printing in Portuguese, on standard error, why the run cannot go on, or the warnings it
// goes on with. For a list, taxpayerCnpj is empty: the checks that concern one taxpayer
// are made on each row instead. Success when signing may begin.
ExitStatus openAndCheckCertificate(const QString &path, const QString &password, const QString &softwareHouseCnpj,
                                   const QString &taxpayerCnpj, bool acceptWarnings,
                                   Certificates::OpenResult &opened);

} // namespace Cli
