#pragma once

#include "core/result.h"

#include <QString>

namespace Core {

inline constexpr int cnpjLength = 14;

// Exactly 14 ASCII digits, nothing else.
bool isCnpjText(const QString &text);

// True when the two check digits of a 14-digit CNPJ are right. Test CNPJs often carry
// wrong ones on purpose: this is for warnings, never for refusing.
bool hasValidCheckDigits(const QString &cnpj);

// The 14 digits of a CNPJ as people type it, with or without its punctuation and blanks
// ("12.345.678/0001-95", "12 345 678 0001 95"). Anything else is InvalidCnpj, with the reason in
// Portuguese in one line of plain text (see oneLineText) whatever the text holds. Check digits
// are not checked: test CNPJs are often made up.
Result<QString> cnpjDigitsFromText(const QString &text);

// "61.099.008/0001-41" for "61099008000141"; anything that is not 14 digits as it is.
QString formatCnpj(const QString &cnpj);

} // namespace Core
