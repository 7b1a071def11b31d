#pragma once

#include <QString>

namespace Cli {

// Says on the run's standard error (runOutput()) why the run cannot go on: "Erro: " and the
// explanation, in Portuguese, then "Detalhes: " and the system's, tool's or module's own
// words, if any.
void printFailure(const QString &explanation, const QString &details);

} // namespace Cli
