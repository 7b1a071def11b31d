#include "cli/failure_report.h"

#include "cli/output.h"

namespace Cli {

void printFailure(const QString &explanation, const QString &details)
{
    runOutput().sayFailure(explanation, details);
}

} // namespace Cli
