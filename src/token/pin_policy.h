#pragma once

#include "token/token_certificate.h"

#include <QString>

namespace Tokens {

// What may be done with a token's PIN, from what the token says of it before the PIN is
// tried: a locked PIN is never tried; a try that could bring the lock nearer is said first;
// the final try is made only with the user's consent (asked in the window, --aceitar-avisos
// on the command line). The program never tries a PIN again by itself. Both front ends act
// on this alone, so they behave alike on every state of the PIN.
struct PinTryDecision
{
    TokenFailure refusal = TokenFailure::None;  // the token could not be asked, or its PIN is locked
    QString warning;             // to say before the try; empty when nothing to say
    bool consentNeeded = false;  // a wrong PIN now locks it: tried only if the user agrees
    bool pinPad = false;         // the PIN is typed on the reader's keypad, not asked by us
};

PinTryDecision decidePinTry(const TokenStatus &status);

} // namespace Tokens
