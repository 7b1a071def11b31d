#include "token/loaded_module.h"

#include "core/guarded_open.h"

#include <QIODevice>

namespace Tokens {

LoadedModule::Loading LoadedModule::load(const QString &path)
{
    Loading loading;
    // A bare name is for the loader to find; a path that names no file is no module at all.
    // Windows paths may be written with either separator.
    const bool namedByPath = path.contains(u'/') || path.contains(u'\\');
    if (namedByPath) {
        // The loader opens and reads what it is given: a pipe or a device would keep it
        // waiting for ever, and no call could end that wait. The path is opened as every
        // file the programs read is, which refuses them before opening.
        const Core::GuardedFile file = Core::openGuarded(path);
        if (!file) {
            loading.failure = file.cause() == Core::OpenRefusal::Missing ? TokenFailure::NoModule
                              : file.cause() == Core::OpenRefusal::Unreadable ? TokenFailure::ModuleNotLoadable
                                                                                : TokenFailure::ModuleNotAFile;
            loading.diagnostics = QStringLiteral("%1: %2").arg(
                path, file.cause() == Core::OpenRefusal::Missing ? QStringLiteral("no such file") : file.details());
            return loading;
        }
    }

    std::unique_ptr<LoadedModule> module(new LoadedModule);
    module->m_library.setFileName(path);
    if (!module->m_library.load()) {
        loading.failure = namedByPath ? TokenFailure::ModuleNotLoadable : TokenFailure::NoModule;
        loading.diagnostics = module->m_library.errorString();
        return loading;
    }
    const auto getFunctionList =
        reinterpret_cast<CK_C_GetFunctionList>(module->m_library.resolve("C_GetFunctionList"));
    if (!getFunctionList) {
        loading.failure = TokenFailure::ModuleNotLoadable;
        loading.diagnostics = QStringLiteral("%1 não tem a função C_GetFunctionList de um módulo PKCS #11").arg(path);
        return loading;
    }
    CK_RV rv = getFunctionList(&module->m_api);
    if (rv != CKR_OK || !module->m_api) {
        loading.failure = TokenFailure::ModuleFailed;
        loading.diagnostics = QStringLiteral("C_GetFunctionList: ") + returnValueName(rv);
        return loading;
    }

    // The module's own threads, if any, are created with the system's; no callbacks of ours.
    CK_C_INITIALIZE_ARGS arguments = {};
    arguments.flags = CKF_OS_LOCKING_OK;
    rv = module->m_api->C_Initialize(&arguments);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        loading.failure = TokenFailure::ModuleFailed;
        loading.diagnostics = QStringLiteral("C_Initialize: ") + returnValueName(rv);
        return loading;
    }
    module->m_initialisedHere = rv == CKR_OK;
    loading.module = std::move(module);
    return loading;
}

LoadedModule::~LoadedModule()
{
    if (m_api && m_initialisedHere)
        m_api->C_Finalize(nullptr);
    // The library stays mapped: some modules leave threads or exit handlers behind.
}

} // namespace Tokens
