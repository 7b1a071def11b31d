#pragma once

#include <QString>

namespace Signing {

// True when the signature stage printed nothing but one line of standard, padded
// Base64 whose bytes have the size of a whole RSA signature. Anything else (empty
// output, a tool's message, a warning beside the code) is not a binding code.
bool isWellFormedBindingCode(const QString &text);

} // namespace Signing
