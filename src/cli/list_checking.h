#pragma once

#include "cli/code_checking.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"

#include <QString>

namespace Cli {

class Output;

// --conferir-lista: every row's code, from the list's code column, checked against the
// software house and the row's taxpayer; the output list is the input's columns and
// "Conferência", written whole or not at all (see ListPass). Success when every code matches.
ExitStatus checkList(const Request &request, const CodeService::CertificateToCheckWith &certificate, Output &output);

// The column the output list adds.
inline QString checkColumnName() { return QStringLiteral("Conferência"); }

} // namespace Cli
