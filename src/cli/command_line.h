#pragma once

#include <QString>

#include <optional>

class QCoreApplication;

namespace Cli {

// What the user asked for on the command line.
struct Request
{
    QString softwareHouseCnpj;  // 14 digits
    QString taxpayerCnpj;       // 14 digits, for one code; empty for a list
    QString certificatePath;    // a file, or a pkcs11: URI of a certificate on a token
    QString modulePath;         // the PKCS #11 module named with --modulo-pkcs11, or empty
    bool listTokenCertificates = false;
    QString inputList;          // a list of taxpayers, or empty
    QString outputList;
    bool replaceOutput = false;
    bool passwordFromStandardInput = false;
    bool acceptWarnings = false;
};

// Parses the program's arguments. Prints the help or the version and exits for --help and
// --version; prints what is wrong, in Portuguese, and returns nothing on a usage error.
std::optional<Request> parseCommandLine(const QCoreApplication &application);

} // namespace Cli
