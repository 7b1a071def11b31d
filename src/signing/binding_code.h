#pragma once

#include "core/failure_cause.h"

#include <QString>
#include <QStringList>

namespace Signing {

using Core::FailureCause;

// The four texts the binding code is made from, as the user typed them.
struct BindingCodeRequest
{
    QString softwareHouseCnpj;
    QString taxpayerCnpj;
    QString certificatePath;
    QString certificatePassword;
};

// How one run ended.
struct BindingCodeOutcome
{
    FailureCause cause = FailureCause::Unknown;
    QString code;         // the binding code; empty unless cause is None
    QString diagnostics;  // the tool's own messages, or the system's reason for a program failure
    QString messageFile;  // where out.txt was written, or was to be
    QStringList fullKeyFolders;  // the temporary folders with no room for the key, when that was the cause

    bool succeeded() const { return cause == FailureCause::None; }
};

// What to tell the user about a failed run, in Portuguese: the cause's description, with
// the file and the system's reason where the program's own work failed, and the folders
// where no room was left for the key.
QString failureDescription(const BindingCodeOutcome &outcome);

// The running program's directory, ending in a separator: the tool and its configuration
// file are looked for there.
QString applicationDirectory();

// Writes message as out.txt into workingDir, whole or not at all: None, or
// MessageFileNotWritten with the system's reason. messageFile says where, either way.
BindingCodeOutcome writeMessageFile(const QString &workingDir, const QByteArray &message);

// Signs the software house's CNPJ followed by the taxpayer's CNPJ with the private key of
// the PKCS #12 certificate, through the OpenSSL command-line tool. The tool and openssl.cfg
// are looked for in programDir; out.txt is written into workingDir, where the tool runs,
// and left there. The unencrypted key lives only for the run, in a private directory
// outside both, in the first of keyDirectoryParents() with room for it. Every failure
// comes back in the outcome.
BindingCodeOutcome generateBindingCode(const BindingCodeRequest &request, const QString &programDir,
                                       const QString &workingDir);

// The same, with one folder for the tool, its configuration and out.txt.
inline BindingCodeOutcome generateBindingCode(const BindingCodeRequest &request,
                                              const QString &applicationDir = applicationDirectory())
{
    return generateBindingCode(request, applicationDir, applicationDir);
}

} // namespace Signing
