#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QString>

namespace Core {

// Why a text is not a code's form.
enum class CodeFormProblem {
    None,
    Empty,
    NotBase64,          // a character outside the standard Base64 alphabet (blanks, line ends included)
    NotStandardBase64,  // padding missing or out of place, or stray bits before it: no encoder writes it
    NotSignatureSize,   // bytes that no RSA key signs: fewer than 64, or more than 2048
};

// The signature a code stands for, or why the text is not a code's form, in Portuguese.
using CodeSignature = Result<QByteArray, CodeFormProblem>;

// "2 espaços e 1 caractere de quebra de linha": blanks and line breaks in or around a code, as
// a sentence counts them.
QString blanksAndLineBreaks(int blanks, int lineBreaks);

// A character of the standard Base64 alphabet, the padding '=' included.
bool isBase64Character(char32_t c);

// The bytes of the RSA signature code is the Base64 of. Only the text Base64 writes for them
// is taken (standard alphabet, padding where it belongs and nowhere else, nothing else on the
// line), so that one signature has one code; the size is any RSA key's, 512 to 16384 bits.
// Whether the signature is a certificate's, this does not say.
CodeSignature signatureOfCode(const QString &code);

// True when the signature stage printed nothing but one line of standard, padded
// Base64 whose bytes have the size of a whole RSA signature. Anything else (empty
// output, a tool's message, a warning beside the code) is not a binding code.
bool isWellFormedBindingCode(const QString &text);

// How many characters the code of a key of keyBits has: the Base64 of a signature as long
// as the key's modulus (344 for the RSA-2048 keys the devices expect).
int codeLengthForKeyBits(int keyBits);

// The key size the devices expect.
inline constexpr int expectedKeyBits = 2048;

} // namespace Core
