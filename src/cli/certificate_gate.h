#pragma once

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "code_service/key_source.h"
#include "code_service/signing_session.h"

#include <memory>

namespace Cli {

// The key a run signs with, or the status the run ends with.
using OpenedKey = Core::Result<std::unique_ptr<CodeService::KeySource>, ExitStatus>;

// The certificate the request names (a file, a pkcs11: URI, or on Windows a repositorio:
// reference), opened by a signing session and checked for the run: for a list, the request
// has no taxpayer, and what concerns each taxpayer is checked on its row. What stops it is
// said on standard error; Interrupted when the user stopped waiting. Success, with the key,
// when signing may begin.
OpenedKey openKey(const Request &request);

// The certificate to check codes against, with its public key: a certificate file alone
// (.cer, .crt, .pem, .der: no password), a PKCS #12 file (its password read as for
// signing, its key kept to make the right code), a certificate on a token (read without the
// PIN) or, on Windows, one of the store. The status the run ends with when there is none,
// said on standard error.
using CheckingCertificate = Core::Result<CodeService::CertificateToCheckWith, ExitStatus>;
CheckingCertificate certificateForChecking(const Request &request);

} // namespace Cli
