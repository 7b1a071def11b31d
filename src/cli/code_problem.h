#pragma once

#include "code_service/key_source.h"

#include <QString>

namespace Cli {

// Why no code came out, in Portuguese, with the key's or the system's own words after it.
QString codeProblem(const CodeService::BindingCode &code);

} // namespace Cli
