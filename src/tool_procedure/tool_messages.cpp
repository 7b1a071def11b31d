#include "tool_procedure/tool_messages.h"

#include <QStringList>

namespace ToolProcedure {

using Core::FailureCause;

namespace {

struct ToolMarkers
{
    FailureCause cause;
    QStringList markers;  // any of these, case-insensitive, in the tool's messages
};

// Most specific first: once the key is missing, the signature stage's own complaint
// ("No such file or directory" about the key file) follows every earlier cause.
const ToolMarkers toolMarkers[] = {
    {FailureCause::ToolMissing,
     {QStringLiteral("openssl: not found"), QStringLiteral("openssl: command not found"),
      // cmd.exe's words, in English, and as Wine's cmd puts them
      QStringLiteral("as an internal or external command"),
      QStringLiteral("não é reconhecido como um comando interno")}},
    {FailureCause::WrongPassword, {QStringLiteral("invalid password")}},
    {FailureCause::FileNotFound, {QStringLiteral("for reading, No such file or directory")}},
    {FailureCause::CertificateIsFolder, {QStringLiteral("Is a directory")}},
    {FailureCause::CertificateUnreadable, {QStringLiteral("for reading, Permission denied")}},
    {FailureCause::KeyNotRsa, {QStringLiteral("Not an RSA key"), QStringLiteral("expecting an rsa key")}},
    // An algorithm no provider offers. (The Windows tool also reports "unsupported" when it
    // reads a key file that is not there, taking C: for a URI's scheme.)
    {FailureCause::LegacyCipherUnavailable,
     {QStringLiteral("Algorithm (RC2"), QStringLiteral("digital envelope routines::unsupported"),
      QStringLiteral("inner_evp_generic_fetch:unsupported")}},
    {FailureCause::NotPkcs12,
     {QStringLiteral("asn1 encoding routines"), QStringLiteral("Could not read PKCS12"),
      QStringLiteral("PKCS12 routines")}},
};

} // namespace

FailureCause causeFromToolMessages(const QString &toolMessages)
{
    for (const ToolMarkers &known : toolMarkers) {
        for (const QString &marker : known.markers) {
            if (toolMessages.contains(marker, Qt::CaseInsensitive))
                return known.cause;
        }
    }
    return FailureCause::Unknown;
}

} // namespace ToolProcedure
