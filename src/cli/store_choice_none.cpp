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

ExitStatus listStoreAndTokenCertificates(const Request &request, Output &output)
{
    return listTokenCertificates(request, output);  // no store: every certificate is on a token
}

} // namespace Cli
