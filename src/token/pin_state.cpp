/*
 * Decodes the user PIN bits of a token's flags word into four independent booleans, and words them
 * in Portuguese as a warning or a short summary.
 */
#include "token/pin_state.h"

#include "token/pkcs11_api.h"

#include <QCoreApplication>
#include <QStringList>

namespace Tokens {

PinState PinState::fromTokenFlags(unsigned long flags)
{
    PinState state;
    state.countLow = (flags & CKF_USER_PIN_COUNT_LOW) != 0;
    state.finalTry = (flags & CKF_USER_PIN_FINAL_TRY) != 0;
    state.locked = (flags & CKF_USER_PIN_LOCKED) != 0;
    state.pinPad = (flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
    return state;
}

QString warningBeforeTry(const PinState &state)
{
    // Tested first, since several flags can be set at once: with locked and finalTry both true the
    // warning is empty, as no try follows.
    if (state.locked)
        return {};
    if (state.finalTry)
        return QStringLiteral("O token avisa que resta uma única tentativa de PIN: se o PIN "
                              "estiver errado, ele será bloqueado.");
    if (state.countLow)
        return QStringLiteral("O token avisa que já houve tentativas erradas de PIN e que "
                              "restam poucas antes do bloqueio.");
    return {};
}

QString pinStateSummary(const PinState &state)
{
    QStringList parts;
    // Only the gravest of the three is named; the keypad note is independent, so both can appear:
    // "PIN bloqueado, PIN no teclado do leitor".
    if (state.locked)
        parts << QStringLiteral("PIN bloqueado");
    else if (state.finalTry)
        parts << QStringLiteral("última tentativa de PIN");
    else if (state.countLow)
        parts << QStringLiteral("poucas tentativas de PIN");
    if (state.pinPad)
        parts << QStringLiteral("PIN no teclado do leitor");
    return parts.join(QStringLiteral(", "));
}

} // namespace Tokens
