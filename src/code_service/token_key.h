#pragma once

#include "code_service/key_source.h"
#include "token/token_module.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace CodeService {

// The private key of a token certificate, logged in. Its signatures are made on the
// module's thread; the front end says how to wait for them, with a way out for a module
// that does not answer.
class TokenKeySource : public KeySource
{
public:
    // The module's answer, or nothing when the user stopped waiting.
    using SignatureWait = std::function<std::optional<Tokens::TokenSignature>(std::future<Tokens::TokenSignature>)>;

    // module: the key's module, kept at least as long as the key, or null.
    TokenKeySource(std::unique_ptr<Tokens::TokenKey> key, SignatureWait wait,
                   std::shared_ptr<Tokens::TokenModule> module = nullptr);
    ~TokenKeySource() override;

    const Certificates::CertificateFacts &facts() const override { return m_key->certificate().facts; }
    Signature sign(const QByteArray &message) const override;
    QString codeMismatch() const override;

private:
    std::shared_ptr<Tokens::TokenModule> m_module;
    std::unique_ptr<Tokens::TokenKey> m_key;
    SignatureWait m_wait;
};

} // namespace CodeService
