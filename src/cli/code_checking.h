#pragma once

#include "certificate/certificate_facts.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "code_service/signing_session.h"

#include <memory>

namespace Cli {

// --conferir: the code (from the request, or the whole of standard input, a wait Ctrl+C
// and SIGTERM cut short) checked against the two CNPJs; the answer on standard output.
// Success when it matches, CodeDoesNotMatch when not. Writes no file.
ExitStatus checkOneCode(const Request &request, const CodeService::CertificateToCheckWith &certificate);

// --conferir-lista: every row's code, from the list's code column, checked against the
// software house and the row's taxpayer; the output list is the input's columns and
// "Conferência", written whole or not at all. Success when every code matches.
ExitStatus checkList(const Request &request, const CodeService::CertificateToCheckWith &certificate);

// The column the output list adds.
inline QString checkColumnName() { return QStringLiteral("Conferência"); }

} // namespace Cli
