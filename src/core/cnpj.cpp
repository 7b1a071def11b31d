#include "core/cnpj.h"

#include "core/one_line_text.h"
#include "core/words_for_count.h"

#include <algorithm>

namespace Core {

namespace {

// The characters before the two check digits, which alone may be letters.
constexpr int baseLength = cnpjLength - 2;

int checkDigit(const QString &cnpj, int count)
{
    // Weights run 2..9 from the right, over and over; a letter counts as its ASCII code
    // minus 48, as a digit does, so a numeric CNPJ keeps the check digits it always had.
    int sum = 0;
    int weight = 2;
    for (int i = count - 1; i >= 0; --i) {
        sum += (cnpj.at(i).unicode() - u'0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int remainder = sum % 11;
    return remainder < 2 ? 0 : 11 - remainder;
}

constexpr qsizetype quotedTextLimit = 40;  // a reason stays one readable line

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isUpperLetter(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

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

QString quoted(const QString &text)
{
    // Line breaks in what is quoted would make the reason, and a list's status it becomes,
    // more than one line: it is quoted as a list's status is written, so it is said the same
    // wherever it is said.
    return QStringLiteral("“%1”").arg(oneLineText(shortened(text.trimmed())));
}

} // namespace

bool isCnpjText(const QString &text)
{
    if (text.size() != cnpjLength)
        return false;
    for (int i = 0; i < cnpjLength; ++i) {
        const QChar c = text.at(i);
        if (!isDigit(c) && (i >= baseLength || !isUpperLetter(c)))
            return false;
    }
    return true;
}

bool isNumericCnpj(const QString &text)
{
    return text.size() == cnpjLength && std::all_of(text.cbegin(), text.cend(), isDigit);
}

bool isAlphanumericCnpj(const QString &text)
{
    return isCnpjText(text) && !isNumericCnpj(text);
}

Result<QString> cnpjDigitsFromText(const QString &text)
{
    QString cnpj;
    bool onlyDigits = true;
    bool onlyLettersAndDigits = true;
    for (const QChar c : text) {
        if (isCnpjPunctuation(c))
            continue;
        const QChar upper = c >= u'a' && c <= u'z' ? QChar(c.unicode() - u'a' + u'A') : c;
        onlyDigits = onlyDigits && isDigit(upper);
        onlyLettersAndDigits = onlyLettersAndDigits && (isDigit(upper) || isUpperLetter(upper));
        cnpj.append(upper);
    }

    QString error;
    if (cnpj.isEmpty())
        error = QStringLiteral("CNPJ em branco");
    else if (!onlyLettersAndDigits)
        error = QStringLiteral("CNPJ com caracteres que não são letras nem dígitos: %1").arg(quoted(text));
    else if (cnpj.size() != cnpjLength && onlyDigits)
        error = QStringLiteral("CNPJ com %1 %2 (deve ter %3)")
                    .arg(cnpj.size())
                    .arg(cnpj.size() == 1 ? QStringLiteral("dígito") : QStringLiteral("dígitos"))
                    .arg(cnpjLength);
    else if (cnpj.size() != cnpjLength)
        error = QStringLiteral("CNPJ com %1 (deve ter %2): %3")
                    .arg(counted(cnpj.size(), QStringLiteral("caractere"), QStringLiteral("caracteres")))
                    .arg(cnpjLength)
                    .arg(quoted(text));
    else if (!isCnpjText(cnpj))
        error = QStringLiteral("CNPJ com letra nos dígitos verificadores (os dois últimos são sempre dígitos): %1")
                    .arg(quoted(text));
    if (!error.isEmpty())
        return Result<QString>::failure(FailureCause::InvalidCnpj, error);
    return Result<QString>::success(cnpj);
}

bool hasValidCheckDigits(const QString &cnpj)
{
    return isCnpjText(cnpj) && checkDigit(cnpj, baseLength) == cnpj.at(baseLength).unicode() - u'0'
           && checkDigit(cnpj, baseLength + 1) == cnpj.at(baseLength + 1).unicode() - u'0';
}

bool isRepeatedCharacterCnpj(const QString &cnpj)
{
    return isCnpjText(cnpj) && cnpj.count(cnpj.front()) == cnpjLength;
}

QString formatCnpj(const QString &cnpj)
{
    if (!isCnpjText(cnpj))
        return cnpj;
    return cnpj.left(2) + u'.' + cnpj.mid(2, 3) + u'.' + cnpj.mid(5, 3) + u'/' + cnpj.mid(8, 4) + u'-'
           + cnpj.mid(12, 2);
}

} // namespace Core
