#pragma once

#include <QValidator>

namespace Gui {

// Keeps a CNPJ field to at most 14 digits. A typed non-digit or fifteenth digit is
// refused; pasted text keeps only its digits and is then cut to 14, so a CNPJ copied
// in its usual form "12.345.678/0001-95" arrives as its 14 digits.
class CnpjValidator : public QValidator
{
    Q_OBJECT

public:
    static constexpr int cnpjLength = 14;

    using QValidator::QValidator;
    State validate(QString &text, int &cursor) const override;
};

} // namespace Gui
