#pragma once

#include "code_service/key_source.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"

#include <QString>

namespace Cli {

class Output;

// Reads the list of taxpayers at inputPath, makes and verifies a code for every row on all
// the processor's cores, and writes the output list to outputPath in the input's order,
// whole or not at all (see ListPass). Progress goes to standard error while it is a
// terminal; a summary at the end. Rows whose CNPJ cannot be used, or whose code could not be
// made, get their own status and the others go on. A CNPJ with wrong check digits gets a
// code only when warnings are accepted; otherwise its status says so. The request gives the
// software house, the lists, --substituir, --aceitar-avisos and the columns the user named.
ExitStatus signList(const CodeService::KeySource &key, const Request &request, Output &output);

} // namespace Cli
