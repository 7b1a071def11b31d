#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace Signing {

// Where the certificate's unencrypted private key may lie for the length of one run:
// a fresh owner-only directory, on a RAM-backed file system where the system has one,
// removed with everything in it when the returned object goes away.
// Returns null when none could be made.
std::unique_ptr<QTemporaryDir> makePrivateKeyDirectory();

} // namespace Signing
