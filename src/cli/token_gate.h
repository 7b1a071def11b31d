#pragma once

#include "cli/certificate_gate.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "code_service/key_source.h"

#include <QTextStream>

#include <memory>

namespace Tokens {
struct TokenCertificate;
}

namespace Cli {

// One certificate on a token as the listings show it: its pkcs11: URI (with the module's
// path when namedModule is not empty), holder, CNPJ, validity, token and PIN.
void describeTokenCertificate(QTextStream &out, const Tokens::TokenCertificate &certificate,
                              const QString &namedModule);

// Prints, on standard output, every certificate the PKCS #11 module finds on a token, with
// the pkcs11: URI that names it for --certificado. Nothing is logged in to.
ExitStatus listTokenCertificates(const Request &request);

// Finds the one certificate the request's pkcs11: URI names, checks it as a file's is, says
// what the token tells of its PIN before trying it (a locked PIN is not tried, and the final
// try only with --aceitar-avisos), reads the PIN as the password is read, unless the reader
// has its own keypad, and logs in once. Success, with the key, when signing may begin.
OpenedKey openTokenKey(const Request &request);

} // namespace Cli
