#pragma once

#include <QString>

namespace Core {

// A count and its noun as Portuguese writes them: "1 linha", "0 linhas", "2 linhas".
QString counted(qint64 count, const QString &singular, const QString &plural);

// The word alone that agrees with a count said elsewhere in the sentence: "1 código confere",
// "2 códigos conferem".
QString forCount(qint64 count, const QString &singular, const QString &plural);

} // namespace Core
