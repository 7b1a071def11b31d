#pragma once

namespace Cli {

// What the program's exit status says; the help and the README list the same.
enum ExitStatus : int {
    Success = 0,             // every code made and verified
    SomeRowsFailed = 1,      // a list in which some rows got no code (their status says why)
    UsageError = 2,          // options missing, wrong or contradictory
    CertificateNotOpened = 3,  // wrong password, file not found, not PKCS #12, key not RSA, ...
    BlockedByChecks = 4,     // the checks before signing refused, or warned and were not accepted
    OutputNotWritten = 5,    // the output list could not be written whole
    Interrupted = 130,       // Ctrl+C: nothing written
};

} // namespace Cli
