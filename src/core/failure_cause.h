#pragma once

#include <QString>

namespace Core {

// Why no binding code came out of a run.
enum class FailureCause {
    None,                     // a binding code came out
    WrongPassword,
    FileNotFound,
    CertificateIsFolder,
    NotARegularFile,          // a pipe, a device: nothing a certificate is kept in
    CertificateUnreadable,    // the system refused to let the tool read it
    FileTooLarge,             // far larger than any certificate file
    NotPkcs12,
    NoPrivateKey,             // a PKCS #12 file that holds certificates only
    KeyNotRsa,
    LegacyCipherUnavailable,  // an old RC2-40 export, and no openssl.cfg to open it
    ToolMissing,              // no openssl beside the program nor on the search path
    ShellNotStarted,          // the system's shell, which runs the tool, could not be started
    InvalidCnpj,              // a CNPJ that is not 14 digits
    MessageFileNotWritten,
    NoPrivateKeyFolder,
    KeyFolderFull,            // no room for the key in any temporary folder tried
    CodeDoesNotMatchCertificate,  // the code made does not verify with the certificate
    PasswordNotRead,          // no password came from where it was to come
    InputNotRead,             // a file or stream the user named could not be opened or read
    OutputNotWritten,         // an output could not be written whole
    Unknown,
};

// True for the failures of the program's own work, as opposed to the tool's or the user's.
bool isProgramFailure(FailureCause cause);

// One sentence, in Portuguese, that names the cause and what the user should check.
QString causeDescription(FailureCause cause);

} // namespace Core
