#include "ui/cnpj_validator.h"

namespace Gui {

QValidator::State CnpjValidator::validate(QString &text, int &cursor) const
{
    QString digits;
    int digitsBeforeCursor = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c >= u'0' && c <= u'9') {
            digits += c;
            if (i < cursor)
                ++digitsBeforeCursor;
        }
    }
    // What does not fit is dropped just before the cursor: that is what was inserted
    // last, so a typed fifteenth digit is refused and a long paste keeps its first digits.
    const int excess = int(digits.size()) - cnpjLength;
    if (excess > 0) {
        digits.remove(digitsBeforeCursor - excess, excess);
        digitsBeforeCursor -= excess;
    }
    text = digits;
    cursor = digitsBeforeCursor;
    return Acceptable;
}

} // namespace Gui
