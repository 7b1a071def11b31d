#pragma once

#include "token/pin_state.h"

#include <QString>

namespace Tokens {

// Why a listing or a signature on a token did not come out.
enum class TokenFailure {
    None,
    NoModule,               // the module file is not there
    ModuleNotLoadable,      // it is there, and the loader refused it
    ModuleNotAFile,         // a folder, a pipe, a device: nothing a module is kept in
    ModuleFailed,           // loaded, and it would not start
    TokenNotFound,          // the chosen token is not connected
    TokenRemoved,           // it went away while in use
    PinMissing,             // no PIN typed, or none typed on the reader's keypad
    WrongPin,
    PinLocked,
    KeyNotFound,            // no private key beside the certificate
    MechanismNotSupported,  // the token cannot sign with RSA PKCS #1 v1.5
    KeyDoesNotMatchCertificate,  // the key signed, and its signature is not the certificate's
    TokenError,             // anything else the module answered
};

// One or two sentences in Portuguese that say what happened and what to do. The PIN's state
// as the token tells it after the failure adds the tries left to a wrong PIN; modulePath
// names the module where it is the module's fault.
QString failureDescription(TokenFailure failure, const PinState &stateAfter = {}, const QString &modulePath = {});

// The name of a PKCS #11 return value ("CKR_PIN_INCORRECT"), for the diagnostics.
QString returnValueName(unsigned long value);

} // namespace Tokens
