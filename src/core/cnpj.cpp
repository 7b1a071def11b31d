#include "core/cnpj.h"

namespace Core {

namespace {

int checkDigit(const QString &digits, int count)
{
    // Weights run 2..9 from the right, over and over.
    int sum = 0;
    int weight = 2;
    for (int i = count - 1; i >= 0; --i) {
        sum += (digits.at(i).unicode() - u'0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int remainder = sum % 11;
    return remainder < 2 ? 0 : 11 - remainder;
}

} // namespace

bool isCnpjText(const QString &text)
{
    if (text.size() != cnpjLength)
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool hasValidCheckDigits(const QString &cnpj)
{
    return isCnpjText(cnpj) && checkDigit(cnpj, 12) == cnpj.at(12).unicode() - u'0'
           && checkDigit(cnpj, 13) == cnpj.at(13).unicode() - u'0';
}

QString formatCnpj(const QString &cnpj)
{
    if (!isCnpjText(cnpj))
        return cnpj;
    return cnpj.left(2) + u'.' + cnpj.mid(2, 3) + u'.' + cnpj.mid(5, 3) + u'/' + cnpj.mid(8, 4) + u'-'
           + cnpj.mid(12, 2);
}

} // namespace Core
