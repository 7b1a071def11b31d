#pragma once

#include <QString>

namespace Tokens {

// What a token says of its user PIN, read without logging in.
struct PinState
{
    bool countLow = false;  // a wrong PIN was given since the last right one
    bool finalTry = false;  // one more wrong PIN locks it
    bool locked = false;
    bool pinPad = false;    // the reader has its own keypad and asks for the PIN itself

    // Read from the flags of the token's information.
    static PinState fromTokenFlags(unsigned long flags);
};

// Said before the PIN is tried, in Portuguese, when a wrong one would bring the lock nearer
// than the user may think; empty otherwise.
QString warningBeforeTry(const PinState &state);

// A short description for a list of certificates: "PIN bloqueado", "última tentativa", ...;
// empty when there is nothing to say.
QString pinStateSummary(const PinState &state);

} // namespace Tokens
