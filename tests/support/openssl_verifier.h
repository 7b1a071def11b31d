#pragma once

#include <QByteArray>
#include <QString>

// Checks a binding code without any of the program's code: the openssl tool decodes the
// Base64 and verifies the RSA/SHA-256 signature over message with the certificate's
// public key. Returns the tool's verdict text ("Verified OK" on success) for the test log.
struct VerificationOutcome
{
    bool verified = false;
    QString details;
};

VerificationOutcome verifyBindingCode(const QString &code, const QByteArray &message, const QString &certPem);
