#pragma once

#include "cli/command_line.h"
#include "cli/exit_status.h"

namespace Cli {

// Prints, on standard output, the certificates of the Windows user's store that can sign,
// each with the reference --certificado takes ("repositorio:" and its SHA-1 thumbprint),
// then those on tokens when a PKCS #11 module is named, less any the store already showed.
// No PIN is asked.
ExitStatus listAllCertificates(const Request &request);

} // namespace Cli
