#pragma once

#include "core/result.h"

#include <QString>

namespace TaxpayerList {

// The 14 digits of a CNPJ cell typed with or without its punctuation and blanks
// ("12.345.678/0001-95"). Anything else is InvalidCnpj, explained in Portuguese for that
// row's status, in one line of plain text (see oneLineText) whatever the cell holds. Check digits are not checked: test lists carry made-up CNPJs.
Core::Result<QString> cnpjFromCell(const QString &cell);

} // namespace TaxpayerList
