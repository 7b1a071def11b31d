#pragma once

#include "token/token_certificate.h"

#include <QString>

#include <future>
#include <memory>

namespace Tokens {

class TokenKey;

// A PKCS #11 module, loaded on first use and called from a thread of its own: every call
// here returns at once, with the module's answer to come. Safe to use from any thread.
class TokenModule
{
public:
    // p11-kit's proxy, which reaches every module the system has registered.
    static QString defaultModulePath();
    // The environment variable in which a user names another module.
    static const char *moduleVariable() { return "GERADOR_VINCULACAO_MODULO_PKCS11"; }
    // The module that variable names, else the default.
    static QString configuredModulePath();

    explicit TokenModule(const QString &modulePath = defaultModulePath());
    ~TokenModule();  // finalises the module if it was initialised here, unless it was left behind
    TokenModule(const TokenModule &) = delete;
    TokenModule &operator=(const TokenModule &) = delete;

    const QString &modulePath() const;

    std::future<CertificateListing> listCertificates();

    // The chosen token's PIN state now, for a warning before the PIN is tried.
    std::future<TokenStatus> status(const TokenCertificate &choice);

    using KeyOpening = Core::Result<std::unique_ptr<TokenKey>, TokenFailure>;
    // Logs in to the chosen token once (see KeySession::open). The PIN's copies made here
    // are wiped; the key keeps one only when it asks for the PIN at every signature. The key
    // must go before this module does.
    std::future<KeyOpening> openKey(const TokenCertificate &choice, const QString &pin);

    // Leaves the module behind, for one that did not answer and may never do: a call stuck
    // in a module cannot be ended, and its thread cannot be joined. So nothing here waits for
    // it any more: the thread and all it uses are let go, never freed (a module that answers
    // late finds everything where it was, then idles), the module is never finalised, and
    // the keys opened on it no longer wait for their logout when they go. Only destruction
    // is left to this object; a new one is needed to try the module again.
    void abandon();
    // Whether any module of the process was left behind: its thread may still be inside
    // the module, whose own exit handlers could then wait for it at the process's exit.
    static bool anyLeftBehind();

    struct Shared;

private:
    std::unique_ptr<Shared> d;
};

// The private key of a token certificate, logged in; logs out and closes its session when
// it goes. Signatures are made one at a time on the module's thread.
class TokenKey
{
public:
    struct Private;
    TokenKey(TokenModule::Shared *module, std::unique_ptr<Private> key, TokenCertificate certificate);
    ~TokenKey();
    TokenKey(const TokenKey &) = delete;
    TokenKey &operator=(const TokenKey &) = delete;

    const TokenCertificate &certificate() const { return m_certificate; }

    std::future<TokenSignature> sign(const QByteArray &message) const;

private:
    TokenModule::Shared *m_module;
    std::unique_ptr<Private> m_key;
    TokenCertificate m_certificate;
};

} // namespace Tokens
