#include "core/code_form.h"

#include "core/words_for_count.h"
#include <QStringList>

namespace Core {

namespace {
// RSA signatures are as long as the key's modulus: 512 to 16384 bits.
constexpr int smallestSignatureBytes = 64;
constexpr int largestSignatureBytes = 2048;
} // namespace

QString blanksAndLineBreaks(int blanks, int lineBreaks)
{
    QStringList what;
    if (blanks > 0)
        what << (blanks == 1 ? QStringLiteral("1 espaço") : QStringLiteral("%1 espaços").arg(blanks));
    if (lineBreaks > 0)
        what << (lineBreaks == 1 ? QStringLiteral("1 caractere de quebra de linha")
                                 : QStringLiteral("%1 caracteres de quebra de linha").arg(lineBreaks));
    return what.join(QStringLiteral(" e "));
}

bool isBase64Character(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'+'
           || c == U'/' || c == U'=';
}

CodeSignature signatureOfCode(const QString &code)
{
    if (code.isEmpty())
        return CodeSignature::failure(CodeFormProblem::Empty, QStringLiteral("O código está vazio."));
    for (const QChar c : code) {
        if (!isBase64Character(c.unicode()))
            return CodeSignature::failure(CodeFormProblem::NotBase64,
                                          QStringLiteral("O código não é Base64: tem caracteres fora do alfabeto."));
    }
    const QByteArray encoded = code.toLatin1();
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Only the canonical form: padding where it belongs and nowhere else, no stray bits.
    if (!decoded || decoded.decoded.toBase64() != encoded)
        return CodeSignature::failure(CodeFormProblem::NotStandardBase64,
                                      QStringLiteral("O código não é Base64 padrão: o preenchimento ('=') falta ou "
                                                     "está fora do lugar, ou o último caractere foi alterado."));
    const qsizetype size = decoded.decoded.size();
    if (size < smallestSignatureBytes || size > largestSignatureBytes)
        return CodeSignature::failure(CodeFormProblem::NotSignatureSize,
                                      QStringLiteral("O código tem %1, e uma assinatura RSA tem de %2 a %3.")
                                          .arg(counted(size, QStringLiteral("byte"), QStringLiteral("bytes")))
                                          .arg(smallestSignatureBytes)
                                          .arg(largestSignatureBytes));
    return CodeSignature::success(decoded.decoded);
}

bool isWellFormedBindingCode(const QString &text)
{
    return signatureOfCode(text).succeeded();
}

int codeLengthForKeyBits(int keyBits)
{
    const int signatureBytes = (keyBits + 7) / 8;
    return 4 * ((signatureBytes + 2) / 3);
}

} // namespace Core
