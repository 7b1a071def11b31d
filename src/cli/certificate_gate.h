#pragma once

#include "certificate/certificate_facts.h"
#include "certificate/certificate_file_kind.h"
#include "certificate/pkcs12_reader.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "code_service/key_source.h"

#include <QString>

#include <memory>
#include <optional>

namespace Cli {

// The key a run signs with, or the status the run ends with.
using OpenedKey = Core::Result<std::unique_ptr<CodeService::KeySource>, ExitStatus>;

// Applies the checks before signing, once for the whole run, printing in Portuguese, on
// standard error, why the run cannot go on, or the warnings it goes on with. For a list,
// taxpayerCnpj is empty: the checks that concern one taxpayer are made on each row instead.
// Success when signing may begin.
ExitStatus checkCertificate(const Certificates::CertificateFacts &facts, const QString &softwareHouseCnpj,
                            const QString &taxpayerCnpj, bool acceptWarnings);

// What the file named as the certificate is, looked at before anything is asked for it, or
// nothing, said on standard error, when nothing can be done with it: missing, unreadable, too
// large, empty, of no kind known, or, when a private key is needed, certificates only.
std::optional<Certificates::CertificateFileKind> usableCertificateFile(const QString &path, bool keyNeeded);

// Says on standard error how the certificate or key was chosen among others of its file,
// when it was.
void printChoiceNote(const Certificates::CertificateFacts &facts);

// Says on standard error why the PKCS #12 file did not open: the reader's own sentence when
// it has one, else the cause's, then the details.
void printNotOpened(const Certificates::OpenResult &opened);

// Looks at the file (usableCertificateFile), reads the password (see readPassword), opens the certificate file the request names and
// checks it as above. Success, with the key, when signing may begin.
OpenedKey openFileKey(const Request &request);

} // namespace Cli
