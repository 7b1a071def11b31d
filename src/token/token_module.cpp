#include "token/token_module.h"

#include "token/certificate_listing.h"
#include "token/key_session.h"
#include "token/loaded_module.h"
#include "token/module_thread.h"

#include <atomic>

namespace Tokens {

namespace {

// The modules left behind, never freed: a plain global that nothing destroys holds them,
// so that they stay reachable to the end, for the module threads that may still use them.
std::atomic<TokenModule::Shared *> leftBehind{nullptr};

} // namespace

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

    // Posts work for the module; without one, the result carries the reason instead.
    template <typename Result, typename Work>
    std::future<Result> postWithModule(Work work)
    {
        return thread.post([this, work = std::move(work)]() mutable {
            CK_FUNCTION_LIST *functions = api();
            if (!functions)
                return tokenFailure<Result>(loading.failure, {}, loading.diagnostics, modulePath);
            return Result(work(functions));
        });
    }

    const QString modulePath;
    LoadedModule::Loading loading;  // module thread only
    bool loaded = false;            // module thread only
    std::atomic<bool> abandoned{false};
    Shared *nextLeftBehind = nullptr;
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

void TokenModule::abandon()
{
    Shared *shared = d.release();
    if (!shared)
        return;
    shared->abandoned = true;
    shared->nextLeftBehind = leftBehind.load();
    while (!leftBehind.compare_exchange_weak(shared->nextLeftBehind, shared)) {
    }
}

bool TokenModule::anyLeftBehind()
{
    return leftBehind.load() != nullptr;
}

const QString &TokenModule::modulePath() const
{
    return d->modulePath;
}

std::future<CertificateListing> TokenModule::listCertificates()
{
    return d->postWithModule<CertificateListing>([](CK_FUNCTION_LIST *api) { return Tokens::listCertificates(api); });
}

std::future<TokenStatus> TokenModule::status(const TokenCertificate &choice)
{
    return d->postWithModule<TokenStatus>([choice](CK_FUNCTION_LIST *api) { return KeySession::status(api, choice); });
}

std::future<TokenModule::KeyOpening> TokenModule::openKey(const TokenCertificate &choice, const QString &pin)
{
    Shared *shared = d.get();
    auto pinBytes = std::make_shared<Certificates::WipedBytes>(pin.toUtf8());
    return d->postWithModule<KeyOpening>([shared, choice, pinBytes](CK_FUNCTION_LIST *api) {
        KeySession::Opening opening = KeySession::open(api, choice, std::move(*pinBytes));
        if (!opening)
            return KeyOpening::failure(opening);
        auto key = std::make_unique<TokenKey::Private>();
        key->session = std::move(opening.value());
        return KeyOpening::success(std::make_unique<TokenKey>(shared, std::move(key), choice));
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
    else if (m_module->abandoned)
        m_module->thread.post(close);  // done if ever the module answers again
    else
        m_module->thread.post(close).wait();
}

std::future<TokenSignature> TokenKey::sign(const QByteArray &message) const
{
    KeySession *session = m_key->session.get();
    return m_module->thread.post([session, message] { return session->sign(message); });
}

} // namespace Tokens
