#pragma once

#include <QString>

namespace Core {

// The system's reason for a failed read, open or write, in Portuguese for the errors a user
// meets and can act on (a full disk, a read-only one, no permission, a missing file, a file
// too large, a reader that has gone), with the system's own words kept in parentheses:
// "o disco está cheio (No space left on device)". Any other error is said as a refusal of the
// system's, its words kept the same way.
QString systemErrorText(int systemError);

// The system's own words for an error number, as the C library says them.
QString systemWords(int systemError);

} // namespace Core
