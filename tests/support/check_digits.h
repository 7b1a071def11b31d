#pragma once

#include <QString>

// A CNPJ with the right check digits for a 12-digit root and branch, worked out here on
// its own, so that lists of test taxpayers carry no warning.
inline QString withCheckDigits(const QString &twelveDigits)
{
    QString cnpj = twelveDigits;
    for (int length : {12, 13}) {
        int sum = 0;
        for (int i = 0; i < length; ++i)
            sum += cnpj.at(length - 1 - i).digitValue() * (2 + i % 8);
        const int remainder = sum % 11;
        cnpj += QString::number(remainder < 2 ? 0 : 11 - remainder);
    }
    return cnpj;
}
