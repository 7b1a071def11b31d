#pragma once

#include <QString>

namespace Core {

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
