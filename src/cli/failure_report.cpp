#include "cli/failure_report.h"

#include <QTextStream>

namespace Cli {

void printFailure(const QString &explanation, const QString &details)
{
    QTextStream err(stderr);
    err << QStringLiteral("Erro: %1").arg(explanation) << '\n';
    if (!details.trimmed().isEmpty())
        err << QStringLiteral("Detalhes: %1").arg(details.trimmed()) << '\n';
}

} // namespace Cli
