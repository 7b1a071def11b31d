#pragma once

#include <QString>

namespace Core {

// The text made one line of plain text, for a status or a reason that quotes what someone
// typed: line breaks and tabs become blanks, and any other control character (a NUL in a CNPJ
// cell, say) the replacement character, so that nothing we write holds bytes a spreadsheet or
// a terminal acts on. Everything else is kept as it is.
QString oneLineText(const QString &text);

} // namespace Core
