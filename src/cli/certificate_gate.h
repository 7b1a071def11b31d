#pragma once

#include "certificate/certificate_facts.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "code_service/key_source.h"

#include <QString>

#include <memory>

namespace Cli {

// The key a run signs with, or the status the run ends with.
using OpenedKey = Core::Result<std::unique_ptr<CodeService::KeySource>, ExitStatus>;

// Applies the checks before signing, once for the whole run, printing in Portuguese, on
// standard error, why the run cannot go on, or the warnings it goes on with. For a list,
// taxpayerCnpj is empty: the checks that concern one taxpayer are made on each row instead.
// Success when signing may begin.
ExitStatus checkCertificate(const Certificates::CertificateFacts &facts, const QString &softwareHouseCnpj,
                            const QString &taxpayerCnpj, bool acceptWarnings);

// Reads the password (see readPassword), opens the certificate file the request names and
// checks it as above. Success, with the key, when signing may begin.
OpenedKey openFileKey(const Request &request);

} // namespace Cli
