#include "cli/store_choice.h"

#include "cli/token_gate.h"

namespace Cli {

bool storeAvailable()
{
    return false;
}

QString storeHelp()
{
    return {};
}

bool namesStoreCertificate(const QString &)
{
    return false;
}

ExitStatus listStoreAndTokenCertificates(const Request &request)
{
    return listTokenCertificates(request);  // no store: every certificate is on a token
}

std::optional<OpenedKey> openStoreKeyIfNamed(const Request &)
{
    return std::nullopt;
}

std::optional<CheckingCertificate> storeCertificateIfNamed(const Request &)
{
    return std::nullopt;
}

} // namespace Cli
