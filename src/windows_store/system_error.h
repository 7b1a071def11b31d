#pragma once

#include "windows_store/store_failure.h"

#include <QString>

namespace WindowsStore {

// What a CryptoAPI, CNG or smart-card error code means to the user. Codes the table does not
// know are the provider's refusal.
StoreFailure failureFromError(unsigned long error);

// The system's own words for the code, with the code in hexadecimal, for the diagnostics.
QString systemErrorText(unsigned long error);

} // namespace WindowsStore
