#pragma once

#include "cli/certificate_gate.h"
#include "cli/code_checking.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"

namespace Cli {

// Prints, on standard output, the certificates of the Windows user's store that can sign,
// each with the reference --certificado takes ("repositorio:" and its SHA-1 thumbprint),
// then those on tokens when a PKCS #11 module is named, less any the store already showed.
// No PIN is asked.
ExitStatus listAllCertificates(const Request &request);

// The certificate of the store the request's reference names, checked as a file's is, and
// its key, acquired once for the whole run: a token's middleware asks for its PIN once, in
// its own dialog. No password of ours reaches it. Success, with the key, when signing may
// begin.
OpenedKey openStoreKey(const Request &request);

// The same certificate, to check codes against: no key, no PIN.
CheckingCertificate storeCertificateForChecking(const Request &request);

} // namespace Cli
