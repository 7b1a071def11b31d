#include "core/words_for_count.h"

namespace Core {

QString forCount(qint64 count, const QString &singular, const QString &plural)
{
    return count == 1 ? singular : plural;
}

QString counted(qint64 count, const QString &singular, const QString &plural)
{
    return QStringLiteral("%1 %2").arg(count).arg(forCount(count, singular, plural));
}

} // namespace Core
