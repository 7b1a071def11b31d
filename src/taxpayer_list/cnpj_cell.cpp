#include "taxpayer_list/cnpj_cell.h"

#include "taxpayer_list/one_line_text.h"

#include "core/cnpj.h"

namespace TaxpayerList {

namespace {

constexpr qsizetype quotedCellLimit = 40;  // a status stays one readable line

bool isCnpjPunctuation(QChar c)
{
    return c == u'.' || c == u'/' || c == u'-' || c.isSpace();
}

QString shortened(const QString &text)
{
    if (text.size() <= quotedCellLimit)
        return text;
    // Half a surrogate pair would not survive the way out to UTF-8.
    const qsizetype kept = text.at(quotedCellLimit - 1).isHighSurrogate() ? quotedCellLimit - 1 : quotedCellLimit;
    return text.left(kept) + u'…';
}

} // namespace

Core::Result<QString> cnpjFromCell(const QString &cell)
{
    QString digits;
    bool onlyDigits = true;
    for (const QChar c : cell) {
        if (isCnpjPunctuation(c))
            continue;
        onlyDigits = onlyDigits && c >= u'0' && c <= u'9';
        digits.append(c);
    }

    QString error;
    if (digits.isEmpty())
        error = QStringLiteral("CNPJ em branco");
    else if (!onlyDigits)
        // A quoted cell's line breaks would make the reason, and the status it becomes, more
        // than one line: it is quoted as the writer writes a status, so it is said the same
        // wherever it is said.
        error = QStringLiteral("CNPJ com caracteres que não são dígitos: “%1”")
                    .arg(oneLineText(shortened(cell.trimmed())));
    else if (!Core::isCnpjText(digits))
        error = QStringLiteral("CNPJ com %1 %2 (deve ter %3)")
                    .arg(digits.size())
                    .arg(digits.size() == 1 ? QStringLiteral("dígito") : QStringLiteral("dígitos"))
                    .arg(Core::cnpjLength);
    if (!error.isEmpty())
        return Core::Result<QString>::failure(Core::FailureCause::InvalidCnpj, error);
    return Core::Result<QString>::success(digits);
}

} // namespace TaxpayerList
