#pragma once

#include "cloud/cloud_failure.h"
#include "cloud/psc_answers.h"
#include "cloud/psc_settings.h"
#include "cloud/psc_text.h"
#include "cloud/psc_transport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <future>
#include <memory>

namespace Cloud {

// The PSC's REST interface over HTTPS, on a thread of its own with its own event loop, so that
// whoever waits for an answer can give up at any time (the front end's wait). TLS is always
// verified, against the system's authorities and the section's own (ac); an address over plain
// http is refused, and so is a redirect to another scheme, host or port than the request's; the
// system's proxy settings are used; each call may take the section's timeout in all, from
// connecting to its answer's last byte, and only an answer that came whole is read; an answer over
// largestAnswer is cut and refused. Secrets go in request bodies and headers only, to the
// origin in endereco alone, never in an address, a message or a log: a failure quotes the PSC's
// words with every secret sent hidden and its control characters escaped (shownPscText).
class PscClient
{
public:
    // The client of the PSC in settings, over the PSC module's transport (openPscTransport),
    // which is loaded the first time: a failure (Settings) says why it cannot be.
    static CloudResult<std::shared_ptr<PscClient>> open(PscSettings settings);
    ~PscClient();  // requests still waited for are aborted
    PscClient(const PscClient &) = delete;
    PscClient &operator=(const PscClient &) = delete;

    const PscSettings &settings() const { return m_settings; }

    // pwd_authorize: the access token for the account with the one-time code of the PSC's
    // app; scope "single_signature" or "signature_session".
    std::future<CloudResult<QByteArray>> authorize(const QString &account, const QString &oneTimeCode,
                                                   const QString &scope, int lifetimeSeconds);

    // certificate-discovery: the account's certificates.
    std::future<CloudResult<QList<DiscoveredCertificate>>> discover(const QByteArray &token);

    // signature: each hash signed by the alias's key, by id (see signaturesFrom).
    std::future<CloudResult<QHash<QString, QByteArray>>> sign(const QByteArray &token, const QString &alias,
                                                              const QList<HashToSign> &hashes);

private:
    PscClient(PscSettings settings, std::shared_ptr<PscTransport> transport);

    PscSettings m_settings;
    // Every secret sent, hidden in whatever the PSC says back; shared with the answers still
    // on their way, which the transport may end after this object is gone.
    std::shared_ptr<SecretMask> m_secrets;
    std::shared_ptr<PscTransport> m_transport;
};

} // namespace Cloud
