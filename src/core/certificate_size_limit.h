#pragma once

#include <QtGlobal>

namespace Core {

// Far larger than any PKCS #12 file a person keeps, even with a long chain. A larger file
// is neither read in the process nor handed to the tool, which would take it all in.
inline constexpr qint64 maximumCertificateFileSize = 1024 * 1024;

} // namespace Core
