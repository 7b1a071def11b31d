#pragma once

#include <QString>

namespace Certificates {

struct OpenSslErrors
{
    QString text;                      // one error a line, as OpenSSL words it
    bool algorithmUnsupported = false; // some algorithm had no implementation in the providers
};

// Empties the calling thread's OpenSSL error queue into text.
OpenSslErrors takeOpenSslErrors();

} // namespace Certificates
