#include "code_service/token_key.h"

namespace CodeService {

TokenKeySource::TokenKeySource(std::unique_ptr<Tokens::TokenKey> key, SignatureWait wait,
                               std::shared_ptr<Tokens::TokenModule> module)
    : m_module(std::move(module)), m_key(std::move(key)), m_wait(std::move(wait))
{
}

TokenKeySource::~TokenKeySource()
{
    m_key.reset();  // logged out before its module goes
}

Signature TokenKeySource::sign(const QByteArray &message) const
{
    const std::optional<Tokens::TokenSignature> signature = m_wait(m_key->sign(message));
    if (!signature)
        return Signature::failure(SigningFailure::Interrupted);
    if (!*signature)
        return Signature::failure(SigningFailure::KeyRefused, signature->explanation(), signature->details());
    return Signature::success(signature->value());
}

QString TokenKeySource::codeMismatch() const
{
    // A signature that is not the certificate's says so about the token, not about a file.
    return Tokens::failureDescription(Tokens::TokenFailure::KeyDoesNotMatchCertificate);
}

} // namespace CodeService
