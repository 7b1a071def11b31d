#include "core/cnpj.h"

#include "core/one_line_text.h"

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

constexpr qsizetype quotedTextLimit = 40;  // a reason stays one readable line

bool isCnpjPunctuation(QChar c)
{
    return c == u'.' || c == u'/' || c == u'-' || c.isSpace();
}

QString shortened(const QString &text)
{
    if (text.size() <= quotedTextLimit)
        return text;
    // Half a surrogate pair would not survive the way out to UTF-8.
    const qsizetype kept = text.at(quotedTextLimit - 1).isHighSurrogate() ? quotedTextLimit - 1 : quotedTextLimit;
    return text.left(kept) + u'…';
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

Result<QString> cnpjDigitsFromText(const QString &text)
{
    QString digits;
    bool onlyDigits = true;
    for (const QChar c : text) {
        if (isCnpjPunctuation(c))
            continue;
        onlyDigits = onlyDigits && c >= u'0' && c <= u'9';
        digits.append(c);
    }

    QString error;
    if (digits.isEmpty())
        error = QStringLiteral("CNPJ em branco");
    else if (!onlyDigits)
        // Line breaks in what is quoted would make the reason, and a list's status it becomes,
        // more than one line: it is quoted as a list's status is written, so it is said the
        // same wherever it is said.
        error = QStringLiteral("CNPJ com caracteres que não são dígitos: “%1”")
                    .arg(oneLineText(shortened(text.trimmed())));
    else if (!isCnpjText(digits))
        error = QStringLiteral("CNPJ com %1 %2 (deve ter %3)")
                    .arg(digits.size())
                    .arg(digits.size() == 1 ? QStringLiteral("dígito") : QStringLiteral("dígitos"))
                    .arg(cnpjLength);
    if (!error.isEmpty())
        return Result<QString>::failure(FailureCause::InvalidCnpj, error);
    return Result<QString>::success(digits);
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
