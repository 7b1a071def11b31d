#pragma once

#include "core/result.h"

#include <QString>

#include <utility>

namespace WindowsStore {

// Why a certificate of the store made no signature, or could not be found.
enum class StoreFailure {
    None,
    StoreNotOpened,          // the user's personal store could not be opened
    CertificateNotFound,     // no certificate of the store has that thumbprint
    KeyNotOnThisComputer,    // no private key for it here: container missing, deleted or unreadable
    TokenRemoved,            // the token or card that holds the key is not connected
    PinCancelled,            // the user cancelled the middleware's PIN dialog
    WrongPin,                // the middleware says the PIN was wrong (never tried again by us)
    PinLocked,
    AlgorithmRefused,        // the provider refuses RSA with SHA-256, even with the AES provider
    KeyRefused,              // anything else the provider answered
};

// One or two sentences in Portuguese that say what happened and what to do.
QString failureDescription(StoreFailure failure);

// A failed answer of the store of any kind, with its sentence in Portuguese and the system's
// words as the details.
template <typename Answer>
Answer storeFailure(StoreFailure failure, QString details = {})
{
    return Answer::failure(failure, failureDescription(failure), std::move(details));
}

} // namespace WindowsStore
