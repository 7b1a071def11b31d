#include "token/pin_policy.h"

namespace Tokens {

PinTryDecision decidePinTry(const TokenStatus &status)
{
    PinTryDecision decision;
    if (status.failure != TokenFailure::None) {
        decision.refusal = status.failure;
        return decision;
    }
    if (status.pinState.locked) {
        decision.refusal = TokenFailure::PinLocked;
        return decision;
    }
    decision.warning = warningBeforeTry(status.pinState);
    decision.finalTry = status.pinState.finalTry;
    return decision;
}

} // namespace Tokens
