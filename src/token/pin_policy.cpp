/*
 * Turns a token's status into a decision on one PIN try; a refusal returns early, leaving the
 * warning, consent and keypad fields at their defaults.
 */
#include "token/pin_policy.h"

namespace Tokens {

PinTryDecision decidePinTry(const TokenStatus &status)
{
    PinTryDecision decision;
    if (!status) {
        decision.refusal = status.cause();
        return decision;
    }
    if (status->locked) {
        decision.refusal = TokenFailure::PinLocked;
        return decision;
    }
    decision.warning = warningBeforeTry(status.value());
    decision.consentNeeded = status->finalTry;
    decision.pinPad = status->pinPad;
    return decision;
}

} // namespace Tokens
