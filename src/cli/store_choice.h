#pragma once

#include "cli/command_line.h"
#include "cli/exit_status.h"

#include <QString>

namespace Cli {

class Output;

// The Windows user's certificate store, where the system has one (store_choice_windows.cpp;
// store_choice_none.cpp elsewhere).

// True where there is a store: --listar-certificados and repositorio: references are known.
bool storeAvailable();

// The help's paragraph on the store, or nothing where there is none.
QString storeHelp();

// True when the certificate the user named is a repositorio: reference of the store.
bool namesStoreCertificate(const QString &certificatePath);

// --listar-certificados: the store's certificates, then the tokens'.
ExitStatus listStoreAndTokenCertificates(const Request &request, Output &output);

} // namespace Cli
