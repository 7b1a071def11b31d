#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace Certificates {

// True when code is the canonical Base64 of an RSA PKCS #1 v1.5 SHA-256 signature of message
// made with the key of publicKeyDer (SubjectPublicKeyInfo, DER). Any other text, key or
// message gives false, never a crash.
bool verifyBindingCode(const QByteArray &publicKeyDer, const QByteArray &message, const QString &code);

// verifyBindingCode for many codes of one key, one thread at a time, with a copy of the key
// and algorithms of its own: verifiers in different threads never wait on each other.
class CodeVerifier
{
public:
    explicit CodeVerifier(const QByteArray &publicKeyDer);
    CodeVerifier(const CodeVerifier &) = delete;
    CodeVerifier &operator=(const CodeVerifier &) = delete;
    ~CodeVerifier();

    bool verify(const QByteArray &message, const QString &code);

private:
    std::unique_ptr<class RsaOperation> m_operation;
};

// The binding code of a signature: its Base64 text, on one line.
QString bindingCodeText(const QByteArray &signature);

} // namespace Certificates
