#include "certificate/openssl_errors.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace Certificates {

OpenSslErrors takeOpenSslErrors()
{
    OpenSslErrors errors;
    const char *data = nullptr;
    int flags = 0;
    while (const unsigned long code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
        char description[256];
        ERR_error_string_n(code, description, sizeof description);
        if (!errors.text.isEmpty())
            errors.text += u'\n';
        errors.text += QString::fromUtf8(description);
        if ((flags & ERR_TXT_STRING) && data && *data)
            errors.text += QLatin1String(" (") + QString::fromUtf8(data) + u')';
        const int reason = ERR_GET_REASON(code);
        if (reason == ERR_R_UNSUPPORTED || (ERR_GET_LIB(code) == ERR_LIB_EVP && reason == EVP_R_UNSUPPORTED_ALGORITHM))
            errors.algorithmUnsupported = true;
    }
    return errors;
}

} // namespace Certificates
