#include "certificate/code_verification.h"

#include "certificate/openssl_context.h"
#include "certificate/openssl_handles.h"
#include "certificate/rsa_operation.h"
#include "core/code_form.h"

#include <openssl/err.h>

namespace Certificates {

CodeVerifier::CodeVerifier(const QByteArray &publicKeyDer)
    : m_operation(std::make_unique<RsaOperation>(rsaPublicKey(publicKeyDer).get(), RsaOperation::Kind::Verify))
{
    ERR_clear_error();
}

CodeVerifier::~CodeVerifier() = default;

bool CodeVerifier::verify(const QByteArray &message, const QString &code)
{
    const Core::CodeSignature signature = Core::signatureOfCode(code);
    return signature && m_operation->verify(message, signature.value());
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
