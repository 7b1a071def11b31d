#include "core/code_form.h"

#include <QByteArray>

namespace Core {

namespace {
// RSA signatures are as long as the key's modulus: 512 to 16384 bits.
constexpr int smallestSignatureBytes = 64;
constexpr int largestSignatureBytes = 2048;
}

bool isWellFormedBindingCode(const QString &text)
{
    if (text.isEmpty() || text.size() % 4 != 0)
        return false;
    for (const QChar c : text) {
        const bool base64 = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
                            || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/' || c == u'=';
        if (!base64)
            return false;
    }
    const QByteArray encoded = text.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    // Only the canonical form: padding where it belongs and nowhere else.
    if (decoded.decoded.toBase64() != encoded)
        return false;
    const auto size = decoded.decoded.size();
    return size >= smallestSignatureBytes && size <= largestSignatureBytes;
}

int codeLengthForKeyBits(int keyBits)
{
    const int signatureBytes = (keyBits + 7) / 8;
    return 4 * ((signatureBytes + 2) / 3);
}

} // namespace Core
