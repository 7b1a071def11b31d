#include "certificate/openssl_context.h"

#include <QCoreApplication>
#include <QDir>

#include <openssl/err.h>
#include <openssl/provider.h>

namespace Certificates {

namespace {

struct LoadedContext
{
    OSSL_LIB_CTX *context = nullptr;
    bool legacyLoaded = false;
};

LoadedContext loadContext()
{
    LoadedContext loaded;
    // Kept for the life of the process: freeing it at exit would race OpenSSL's own clean-up.
    loaded.context = OSSL_LIB_CTX_new();
    if (loaded.context) {
#ifdef Q_OS_WIN
        // The Windows programs carry the legacy provider's module beside them; the folder
        // compiled into libcrypto is the build machine's. OPENSSL_MODULES still wins. The
        // module is loaded by a name in the system's code page.
        const QString programFolder = QCoreApplication::applicationDirPath();
        if (!qEnvironmentVariableIsSet("OPENSSL_MODULES") && !programFolder.isEmpty())
            OSSL_PROVIDER_set_default_search_path(loaded.context,
                                                  QDir::toNativeSeparators(programFolder).toLocal8Bit().constData());
#endif
        // Once a context loads a provider explicitly, the default one is no longer implied.
        OSSL_PROVIDER_load(loaded.context, "default");
        loaded.legacyLoaded = OSSL_PROVIDER_load(loaded.context, "legacy") != nullptr;
    }
    ERR_clear_error();
    return loaded;
}

const LoadedContext &sharedContext()
{
    static const LoadedContext shared = loadContext();  // thread-safe initialisation
    return shared;
}

} // namespace

OSSL_LIB_CTX *libraryContext()
{
    return sharedContext().context;
}

bool legacyCiphersAvailable()
{
    return sharedContext().legacyLoaded;
}

} // namespace Certificates
