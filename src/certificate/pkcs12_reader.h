#pragma once

#include "certificate/opened_certificate.h"
#include "core/result.h"

#include <QString>

#include <memory>

namespace Certificates {

// The certificate opened, or why not: always a sentence in Portuguese, and OpenSSL's or the
// system's own words.
using OpenResult = Core::Result<std::unique_ptr<OpenedCertificate>>;

// A MAC iteration count above this is refused before the MAC is computed: real exports use
// a few thousand (OpenSSL 2048, Windows 2000); ten million already costs seconds, and a
// count of billions would keep the program busy for hours, deaf to everything but a kill.
inline constexpr long maximumMacIterations = 10'000'000;

// Opens the PKCS #12 file at path in memory, writing nothing to disk. The password is taken
// as UTF-8, as the openssl tool takes it from `-password env:VAR`, so both open the same
// files. Its copies and the file's bytes are wiped before this returns. A file with several
// private keys signs with the one chooseKey (pkcs12_reader.cpp) settles on, softwareHouseCnpj
// (when known) deciding; facts' choiceNote says which; a failure saying why when it cannot
// be told.
OpenResult openPkcs12(const QString &path, const QString &password, const QString &softwareHouseCnpj = {});

} // namespace Certificates
