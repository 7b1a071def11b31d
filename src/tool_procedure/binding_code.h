#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace ToolProcedure {

using Core::FailureCause;

// The four texts the binding code is made from, as the user typed them.
struct BindingCodeRequest
{
    QString softwareHouseCnpj;
    QString taxpayerCnpj;
    QString certificatePath;
    QString certificatePassword;
};

// What the tool's procedure made.
struct ToolCode
{
    QString code;         // the binding code
    QString messageFile;  // where out.txt was written
};

// How one run ended, in the shared result shape. On failure, the explanation is what to tell
// the user, in Portuguese: the cause's description, with the file and the system's reason
// where the program's own work failed, and the folders where no room was left for the key;
// the details are the tool's own messages, or the system's reason for a program failure.
using BindingCodeOutcome = Core::Result<ToolCode>;

// The running program's directory, ending in a separator: the tool and its configuration
// file are looked for there.
QString applicationDirectory();

// Writes message as out.txt into workingDir, whole or not at all: where it was written, or
// MessageFileNotWritten with the system's reason.
Core::Result<QString> writeMessageFile(const QString &workingDir, const QByteArray &message);

// Signs the software house's CNPJ followed by the taxpayer's CNPJ with the private key of
// the PKCS #12 certificate, through the OpenSSL command-line tool. The tool and openssl.cfg
// are looked for in programDir; out.txt is written into workingDir, where the tool runs,
// and left there. The unencrypted key lives only for the run, in a private directory
// outside both, in the first of keyDirectoryParents() with room for it. Every failure
// comes back in the outcome.
BindingCodeOutcome generateBindingCode(const BindingCodeRequest &request, const QString &programDir,
                                       const QString &workingDir);

// generateBindingCode in two steps, so that other work can be done while the tool
// extracts the key: start() does everything up to the extraction and leaves the tool at it;
// finish() gives the outcome generateBindingCode would have given. Until finish(), out.txt
// is as it was (the new one is written but not yet named), and nothing has been signed. A
// run dropped unfinished signs nothing, leaves out.txt as it was, and removes its key once
// the tool is done with it. Used from the thread that started it.
class BindingCodeRun
{
public:
    static std::unique_ptr<BindingCodeRun> start(const BindingCodeRequest &request, const QString &programDir,
                                                 const QString &workingDir);
    ~BindingCodeRun();
    BindingCodeRun(const BindingCodeRun &) = delete;
    BindingCodeRun &operator=(const BindingCodeRun &) = delete;

    // The 28 characters the run signs; empty when the CNPJs are not CNPJs.
    QByteArray message() const;
    // Once.
    BindingCodeOutcome finish();

private:
    BindingCodeRun();
    struct Private;
    std::unique_ptr<Private> d;
};

// The same, with one folder for the tool, its configuration and out.txt.
inline BindingCodeOutcome generateBindingCode(const BindingCodeRequest &request,
                                              const QString &applicationDir = applicationDirectory())
{
    return generateBindingCode(request, applicationDir, applicationDir);
}

} // namespace ToolProcedure
