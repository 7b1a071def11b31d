#include "token/token_module.h"

#include "token/certificate_listing.h"
#include "token/key_session.h"
#include "token/loaded_module.h"
#include "token/module_thread.h"

namespace Tokens {

struct TokenModule::Shared
{
    explicit Shared(const QString &path) : modulePath(path) {}

    ~Shared()
    {
        // Finalised on the thread that initialised it; the thread ends after.
        thread.post([this] { loading.module.reset(); }).wait();
    }

    // On the module thread: the module, loaded on first use; null with the reason in
    // `loading` when it cannot be.
    CK_FUNCTION_LIST *api()
    {
        if (!loaded) {
            loading = LoadedModule::load(modulePath);
            loaded = true;
        }
        return loading.module ? loading.module->api() : nullptr;
    }

    const QString modulePath;
    LoadedModule::Loading loading;  // module thread only
    bool loaded = false;            // module thread only
    ModuleThread thread;            // last: it ends before the rest goes
};

struct TokenKey::Private
{
    std::unique_ptr<KeySession> session;  // made, used and closed on the module thread
};

QString TokenModule::defaultModulePath()
{
    return QStringLiteral("p11-kit-proxy.so");
}

QString TokenModule::configuredModulePath()
{
    const QString named = qEnvironmentVariable(moduleVariable());
    return named.isEmpty() ? defaultModulePath() : named;
}

TokenModule::TokenModule(const QString &modulePath) : d(std::make_unique<Shared>(modulePath))
{
}

TokenModule::~TokenModule() = default;

const QString &TokenModule::modulePath() const
{
    return d->modulePath;
}

std::future<CertificateListing> TokenModule::listCertificates()
{
    Shared *shared = d.get();
    return d->thread.post([shared] {
        CK_FUNCTION_LIST *api = shared->api();
        if (!api) {
            CertificateListing listing;
            listing.failure = shared->loading.failure;
            listing.diagnostics = shared->loading.diagnostics;
            return listing;
        }
        return Tokens::listCertificates(api);
    });
}

std::future<TokenStatus> TokenModule::status(const TokenCertificate &choice)
{
    Shared *shared = d.get();
    return d->thread.post([shared, choice] {
        CK_FUNCTION_LIST *api = shared->api();
        if (!api) {
            TokenStatus status;
            status.failure = shared->loading.failure;
            status.diagnostics = shared->loading.diagnostics;
            return status;
        }
        return KeySession::status(api, choice);
    });
}

std::future<TokenModule::KeyOpening> TokenModule::openKey(const TokenCertificate &choice, const QString &pin)
{
    Shared *shared = d.get();
    auto pinBytes = std::make_shared<Certificates::WipedBytes>(pin.toUtf8());
    return d->thread.post([shared, choice, pinBytes]() mutable {
        KeyOpening result;
        CK_FUNCTION_LIST *api = shared->api();
        if (!api) {
            result.failure = shared->loading.failure;
            result.diagnostics = shared->loading.diagnostics;
            return result;
        }
        KeySession::Opening opening = KeySession::open(api, choice, std::move(*pinBytes));
        result.failure = opening.failure;
        result.pinStateAfter = opening.pinStateAfter;
        result.diagnostics = opening.diagnostics;
        if (opening.session) {
            auto key = std::make_unique<TokenKey::Private>();
            key->session = std::move(opening.session);
            result.key = std::make_unique<TokenKey>(shared, std::move(key), choice);
        }
        return result;
    });
}

TokenKey::TokenKey(TokenModule::Shared *module, std::unique_ptr<Private> key, TokenCertificate certificate)
    : m_module(module), m_key(std::move(key)), m_certificate(std::move(certificate))
{
}

TokenKey::~TokenKey()
{
    if (!m_key)
        return;
    KeySession *session = m_key->session.release();
    const auto close = [session] { delete session; };
    if (m_module->thread.isCurrent())
        close();
    else
        m_module->thread.post(close).wait();
}

std::future<TokenSignature> TokenKey::sign(const QByteArray &message) const
{
    KeySession *session = m_key->session.get();
    return m_module->thread.post([session, message] { return session->sign(message); });
}

} // namespace Tokens
