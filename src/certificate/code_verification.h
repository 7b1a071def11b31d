#pragma once

#include <QByteArray>
#include <QString>

namespace Certificates {

// True when code is the canonical Base64 of an RSA PKCS #1 v1.5 SHA-256 signature of message
// made with the key of publicKeyDer (SubjectPublicKeyInfo, DER). Any other text, key or
// message gives false, never a crash.
bool verifyBindingCode(const QByteArray &publicKeyDer, const QByteArray &message, const QString &code);

// The binding code of a signature: its Base64 text, on one line.
QString bindingCodeText(const QByteArray &signature);

} // namespace Certificates
