#pragma once

#include "core/result.h"

#include <QString>

namespace Core {

inline constexpr int cnpjLength = 14;

// A CNPJ as it is kept and signed: 14 ASCII characters, the first 12 digits or upper-case
// letters, the last 2 digits. Companies registered from July 2026 on get letters among the
// first 12 (the alphanumeric CNPJ); the others keep their 14 digits.
bool isCnpjText(const QString &text);

// A CNPJ of 14 digits: the only kind the fiscal devices' layout carries.
bool isNumericCnpj(const QString &text);

// A CNPJ with a letter among its first 12 characters.
bool isAlphanumericCnpj(const QString &text);

// True when the two check digits of a CNPJ (either kind) are right: modulus 11, weights 2..9
// from the right, each character counting as its ASCII code minus 48 (so 'A' is 17). Test
// CNPJs often carry wrong ones on purpose: this is for warnings, never for refusing.
bool hasValidCheckDigits(const QString &cnpj);

// True when the CNPJ is one character repeated (00000000000000, 11111111111111): no company's.
// Of these only 00000000000000 has check digits that compute right, so it is asked apart.
bool isRepeatedCharacterCnpj(const QString &cnpj);

// The CNPJ as people type it, with or without its punctuation and blanks ("12.345.678/0001-95",
// "12 345 678 0001 95", "12.abc.345/01de-35"), in the form isCnpjText takes: letters
// upper-cased, punctuation and blanks dropped. Anything else is InvalidCnpj, with the reason in
// Portuguese in one line of plain text (see oneLineText) whatever the text holds. Check digits
// are not checked: test CNPJs are often made up.
Result<QString> cnpjDigitsFromText(const QString &text);

// "61.099.008/0001-41" for "61099008000141", "12.ABC.345/01DE-35" for "12ABC34501DE35"; anything
// that is not a CNPJ as it is.
QString formatCnpj(const QString &cnpj);

} // namespace Core
