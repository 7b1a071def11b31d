#pragma once

#include "code_service/signing_session.h"
#include "certificate/opened_certificate.h"
#include "core/failure_cause.h"
#include "token/token_module.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace CodeService {

// The answer, or nothing when the user gave up waiting for it through the front end.
template <typename T>
std::optional<T> awaitAnswer(SessionFrontEnd &frontEnd, std::future<T> answer, const SessionFrontEnd::Wait &wait = {})
{
    using namespace std::chrono_literals;
    const auto within = [&answer](std::chrono::milliseconds time) {
        return answer.wait_for(time) == std::future_status::ready;
    };
    if (!within(0ms) && !frontEnd.waitUntil(within, wait))
        return std::nullopt;
    return answer.get();
}

// What the kinds of certificate share inside a session.
struct SigningSession::Private
{
    SessionFrontEnd &frontEnd;
    SessionSettings settings;
    bool moduleLeftBehind = false;

    // The front end's answer to the checks before signing: false when they or the user
    // stopped it. taxpayerCnpj empty: a list's checks, made once. beforeAsking, when given,
    // is called before the front end is asked anything.
    bool certificateAccepted(const Certificates::CertificateFacts &facts, const QString &softwareHouseCnpj,
                             const QString &taxpayerCnpj, const std::function<void()> &beforeAsking = {}) const;

    // Whether a code may be made for the pair at all, asked before anything is opened or asked
    // for: an alphanumeric CNPJ is refused here, and the front end says why as it says any
    // block. taxpayerCnpj empty: a list's software house.
    bool pairAccepted(const QString &softwareHouseCnpj, const QString &taxpayerCnpj) const;

    // Writes out.txt where the settings want it; a failure says why.
    Core::Result<bool, SessionFailure> writeMessage(const QString &softwareHouseCnpj, const QString &taxpayerCnpj) const;

    // The answer, or nothing when the user gave up waiting for it.
    template <typename T>
    std::optional<T> await(std::future<T> answer, const SessionFrontEnd::Wait &wait = {})
    {
        return awaitAnswer(frontEnd, std::move(answer), wait);
    }

    // work() done on a thread of its own, which is left behind, never waited for, when the
    // user gives up: a call that cannot be interrupted (a file that takes long to derive its
    // keys, a middleware that does not answer) keeps only that thread waiting.
    // threadId, when given, is set to the thread's id once it runs (QThread::currentThreadId),
    // for a wait that looks at what the thread shows.
    template <typename Work>
    auto awaitOffThread(Work work, const SessionFrontEnd::Wait &wait = {},
                        std::shared_ptr<std::atomic<quintptr>> threadId = nullptr) -> std::optional<decltype(work())>
    {
        using Answer = decltype(work());
        auto promise = std::make_shared<std::promise<Answer>>();
        std::future<Answer> answer = promise->get_future();
        std::thread([promise, threadId, work = std::move(work)]() mutable {
            if (threadId)
                threadId->store(quintptr(QThread::currentThreadId()));
            promise->set_value(work());
        }).detach();
        return await(std::move(answer), wait);
    }

    // The module the token's certificate is on: the settings', else one loaded for it.
    std::shared_ptr<Tokens::TokenModule> moduleFor(const Tokens::Pkcs11Uri &uri);
    // For a module the user gave up waiting for: nothing waits for it any more.
    void leaveBehind(Tokens::TokenModule &module);

    // The one certificate on a token the URI names, or why there is none. forChecking: the
    // sentences of the check, which say where to look for the certificate.
    struct TokenChoice
    {
        std::shared_ptr<Tokens::TokenModule> module;
        Tokens::TokenCertificate certificate;
    };
    Core::Result<TokenChoice, SessionFailure> tokenCertificate(const CertificateReference &reference, bool forChecking);

    // The file's key, its password asked for and wiped once used.
    Core::Result<std::unique_ptr<Certificates::OpenedCertificate>, SessionFailure>
    openWithPassword(const QString &path, const QString &softwareHouseCnpj);
    SessionKey openFileKey(const QString &path, const QString &softwareHouseCnpj, const QString &taxpayerCnpj);
    SessionKey openTokenKey(const CertificateReference &reference, const QString &softwareHouseCnpj,
                            const QString &taxpayerCnpj);
    SessionCertificate fileCertificate(const QString &path, const QString &softwareHouseCnpj);
    SessionKey openStoreKey(const CertificateReference &reference, const QString &softwareHouseCnpj,
                            const QString &taxpayerCnpj);
    SessionCertificate storeCertificate(const CertificateReference &reference);

    // A certificate kept by a PSC: its one-time code asked, its certificate found among the
    // account's, reviewed, and a key that signs through the PSC (session_cloud.cpp).
    struct CloudAccount;
    Core::Result<CloudAccount, SessionFailure> openCloudAccount(const CertificateReference &reference,
                                                                const QString &softwareHouseCnpj, bool forList);
    SessionKey openCloudKey(const CertificateReference &reference, const QString &softwareHouseCnpj,
                            const QString &taxpayerCnpj);
    SessionCertificate cloudCertificate(const CertificateReference &reference, const QString &softwareHouseCnpj);
};

} // namespace CodeService
