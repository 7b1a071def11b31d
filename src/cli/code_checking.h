#pragma once

#include "certificate/certificate_facts.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "code_service/signing_session.h"

#include <memory>

namespace Cli {

class Output;

// --conferir: the code (from the request, or the whole of standard input, a wait Ctrl+C
// and SIGTERM cut short) checked against the two CNPJs; the answer on standard output.
// Success when it matches, CodeDoesNotMatch when not. Writes no file.
ExitStatus checkOneCode(const Request &request, const CodeService::CertificateToCheckWith &certificate,
                        Output &output);

} // namespace Cli
