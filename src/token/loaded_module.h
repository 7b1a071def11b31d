#pragma once

#include "token/pkcs11_api.h"
#include "token/token_failure.h"

#include <QLibrary>
#include <QString>

#include <memory>

namespace Tokens {

// A PKCS #11 module loaded and initialised, used by one thread only: the module thread.
class LoadedModule
{
public:
    struct Loading
    {
        std::unique_ptr<LoadedModule> module;  // null on failure
        TokenFailure failure = TokenFailure::None;
        QString diagnostics;
    };

    // Loads the module at path (a bare file name is looked for where the system loader
    // looks) and initialises it for OS locking. A module that another part of the process
    // initialised already is used as it is, and left initialised.
    static Loading load(const QString &path);

    ~LoadedModule();  // finalises the module when it was this object that initialised it
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;

    CK_FUNCTION_LIST *api() const { return m_api; }

private:
    LoadedModule() = default;

    QLibrary m_library;
    CK_FUNCTION_LIST *m_api = nullptr;
    bool m_initialisedHere = false;
};

} // namespace Tokens
