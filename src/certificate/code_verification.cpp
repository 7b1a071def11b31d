#include "certificate/code_verification.h"

#include "certificate/openssl_context.h"
#include "certificate/openssl_handles.h"
#include "certificate/rsa_operation.h"

#include <openssl/err.h>

namespace Certificates {

namespace {

// The signature a code stands for; empty unless the code is exactly how Base64 writes it
// (padding, no line breaks, no stray bits), so that one signature has one code.
QByteArray signatureOfCode(const QString &code)
{
    const QByteArray text = code.toLatin1();
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || bindingCodeText(*decoded) != code)
        return {};
    return *decoded;
}

} // namespace

CodeVerifier::CodeVerifier(const QByteArray &publicKeyDer)
    : m_operation(std::make_unique<RsaOperation>(rsaPublicKey(publicKeyDer).get(), RsaOperation::Kind::Verify))
{
    ERR_clear_error();
}

CodeVerifier::~CodeVerifier() = default;

bool CodeVerifier::verify(const QByteArray &message, const QString &code)
{
    const QByteArray signature = signatureOfCode(code);
    return !signature.isEmpty() && m_operation->verify(message, signature);
}

bool verifyBindingCode(const QByteArray &publicKeyDer, const QByteArray &message, const QString &code)
{
    return CodeVerifier(publicKeyDer).verify(message, code);
}

QString bindingCodeText(const QByteArray &signature)
{
    return QString::fromLatin1(signature.toBase64());
}

} // namespace Certificates
