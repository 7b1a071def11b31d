#pragma once

#include <QString>

namespace TaxpayerList {

// The text made one line of plain text, for a status or a reason that quotes a cell: line
// breaks and tabs become blanks, and any other control character (a NUL in a CNPJ cell, say)
// the replacement character, so that no cell of ours holds bytes a spreadsheet or a terminal
// acts on. Everything else is kept as it is.
QString oneLineText(const QString &text);

} // namespace TaxpayerList
