#pragma once

#include "cli/signing_key.h"

#include <QString>

namespace Cli {

// The binding code of the software house's CNPJ followed by the taxpayer's, signed with
// the key and verified against its certificate; empty, with the reason in
// Portuguese in `problem`, when no such code came out. Safe from several threads at once.
QString verifiedCode(const SigningKey &key, const QString &softwareHouseCnpj,
                     const QString &taxpayerCnpj, QString &problem);

} // namespace Cli
