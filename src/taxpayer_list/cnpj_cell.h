#pragma once

#include <QString>

namespace TaxpayerList {

// The 14 digits of a CNPJ cell typed with or without its punctuation and blanks
// ("12.345.678/0001-95"). Anything else gives an empty result and, in `error`, why the
// cell cannot be used, in Portuguese, for that row's status. Check digits are not
// checked: test lists carry made-up CNPJs.
QString cnpjFromCell(const QString &cell, QString &error);

} // namespace TaxpayerList
