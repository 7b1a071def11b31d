#pragma once

#include "code_service/key_source.h"

#include <QString>

namespace Cli {

// Why no code came out, in Portuguese, with the key's or the system's own words after it.
QString codeProblem(const CodeService::BindingCode &code);
// The same, said alike, of the signatures a key did not give for a list's rows.
QString codeProblem(const CodeService::KeySource::Signatures &signatures);

} // namespace Cli
