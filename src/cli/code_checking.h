#pragma once

#include "certificate/certificate_facts.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "code_service/key_source.h"

#include <memory>

namespace Cli {

class Output;

// The certificate to check codes against, with its public key: a certificate file alone
// (.cer, .crt, .pem, .der: no password), a PKCS #12 file (its password read as for
// signing), or a certificate on a token (read without the PIN). The status the run ends
// with when there is none, said on standard error.
struct CertificateToCheckWith
{
    Certificates::CertificateFacts facts;
    // The private key, when one was opened anyway (a PKCS #12 file and its password): with it
    // the right code can be made and set beside a wrong one. Null for a public certificate, a
    // token's certificate read without its PIN, or the Windows store.
    std::shared_ptr<const CodeService::KeySource> key;
};
using CheckingCertificate = Core::Result<CertificateToCheckWith, ExitStatus>;
CheckingCertificate certificateForChecking(const Request &request);

// --conferir: the code (from the request, or the whole of standard input, a wait Ctrl+C
// and SIGTERM cut short) checked against the two CNPJs; the answer on standard output.
// Success when it matches, CodeDoesNotMatch when not. Writes no file.
ExitStatus checkOneCode(const Request &request, const CertificateToCheckWith &certificate, Output &output);

} // namespace Cli
