#include "cloud/psc_client.h"

#include <QUrl>

namespace Cloud {

CloudResult<std::shared_ptr<PscClient>> PscClient::open(PscSettings settings)
{
    using Opened = CloudResult<std::shared_ptr<PscClient>>;
    PscConnection connection;
    connection.authorities = settings.authorities;
    connection.timeout = settings.timeout;
    CloudResult<std::shared_ptr<PscTransport>> transport = openPscTransport(connection);
    if (!transport)
        return Opened::failure(transport);
    return Opened::success(std::shared_ptr<PscClient>(new PscClient(std::move(settings), transport.value())));
}

PscClient::PscClient(PscSettings settings, std::shared_ptr<PscTransport> transport)
    : m_settings(std::move(settings)), m_secrets(std::make_shared<SecretMask>()), m_transport(std::move(transport))
{
}

// The transport goes first, ending what is on its way while the secrets are still known.
PscClient::~PscClient()
{
    m_transport.reset();
}

namespace {

PscCall callTo(const QUrl &base, const QString &path, const char *verb, const QString &step)
{
    PscCall call;
    call.url = base;
    QString basePath = call.url.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    call.url.setPath(basePath + path);
    call.verb = verb;
    call.step = step;
    call.headers << qMakePair(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    // One request a connection, the PSC closing it after its answer: an answer whose header
    // lines Qt cannot read (over a hundred of them) has no length left to end it, and would
    // otherwise be waited for until tempo_limite instead of ending with that close.
    call.headers << qMakePair(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    return call;
}

QByteArray formField(const char *name, const QString &value)
{
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

// Our sentence is short; what it quotes of the PSC was cut where it was quoted.
constexpr qsizetype longestExplanation = 4 * longestPscWords;

// A failure as it may be shown: whatever of the PSC's it quotes with the secrets hidden, its
// control characters escaped, and cut.
template <typename Value>
CloudResult<Value> shownFailure(const CloudResult<Value> &failed, const SecretMask &secrets)
{
    return CloudResult<Value>::failure(failed.cause(),
                                       shownPscText(secrets.masked(failed.explanation()), longestExplanation),
                                       shownPscText(secrets.masked(failed.details())));
}

// A promise kept by a parse of the body, or by the failure that came instead; a failure
// leaves shown as shownFailure makes it.
template <typename Value>
std::function<void(CloudResult<QByteArray>)> keep(std::shared_ptr<std::promise<CloudResult<Value>>> promise,
                                                  std::function<CloudResult<Value>(const QByteArray &)> parse,
                                                  std::shared_ptr<const SecretMask> secrets)
{
    return [promise, parse, secrets](const CloudResult<QByteArray> &body) {
        const CloudResult<Value> result = body ? parse(body.value()) : CloudResult<Value>::failure(body);
        promise->set_value(result ? result : shownFailure(result, *secrets));
    };
}

} // namespace

std::future<CloudResult<QByteArray>> PscClient::authorize(const QString &account, const QString &oneTimeCode,
                                                          const QString &scope, int lifetimeSeconds)
{
    PscCall call = callTo(m_settings.base, QStringLiteral("/v0/oauth/pwd_authorize"), "POST",
                          QStringLiteral("a autorização"));
    call.headers << qMakePair(QByteArrayLiteral("Content-Type"),
                              QByteArrayLiteral("application/x-www-form-urlencoded"));
    call.body = formField("grant_type", QStringLiteral("password")) + '&'
                + formField("client_id", m_settings.clientId) + '&'
                + formField("client_secret", m_settings.clientSecret) + '&' + formField("username", account) + '&'
                + formField("password", oneTimeCode) + '&' + formField("scope", scope) + '&'
                + formField("lifetime", QString::number(lifetimeSeconds));
    m_secrets->add(m_settings.clientSecret);
    m_secrets->add(oneTimeCode);
    auto promise = std::make_shared<std::promise<CloudResult<QByteArray>>>();
    std::future<CloudResult<QByteArray>> answer = promise->get_future();
    const std::shared_ptr<SecretMask> secrets = m_secrets;
    m_transport->send(std::move(call), keep<QByteArray>(
                                           promise,
                                           [secrets](const QByteArray &answered) {
                                               const CloudResult<QByteArray> token = accessTokenFrom(answered);
                                               if (token)
                                                   secrets->add(QString::fromUtf8(token.value()));
                                               return token;
                                           },
                                           secrets));
    return answer;
}

std::future<CloudResult<QList<DiscoveredCertificate>>> PscClient::discover(const QByteArray &token)
{
    PscCall call = callTo(m_settings.base, QStringLiteral("/v0/oauth/certificate-discovery"), "GET",
                          QStringLiteral("a lista de certificados"));
    call.headers << qMakePair(QByteArrayLiteral("Authorization"), "Bearer " + token);
    m_secrets->add(QString::fromUtf8(token));
    auto promise = std::make_shared<std::promise<CloudResult<QList<DiscoveredCertificate>>>>();
    auto answer = promise->get_future();
    m_transport->send(std::move(call), keep<QList<DiscoveredCertificate>>(promise, certificatesFrom, m_secrets));
    return answer;
}

std::future<CloudResult<QHash<QString, QByteArray>>> PscClient::sign(const QByteArray &token, const QString &alias,
                                                                     const QList<HashToSign> &hashes)
{
    PscCall call = callTo(m_settings.base, QStringLiteral("/v0/oauth/signature"), "POST",
                          QStringLiteral("a assinatura"));
    call.headers << qMakePair(QByteArrayLiteral("Authorization"), "Bearer " + token);
    call.headers << qMakePair(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    m_secrets->add(QString::fromUtf8(token));
    call.body = signatureRequestBody(alias, hashes, m_settings.hashEncoding);
    QStringList ids;
    for (const HashToSign &hash : hashes)
        ids << hash.id;
    auto promise = std::make_shared<std::promise<CloudResult<QHash<QString, QByteArray>>>>();
    auto answer = promise->get_future();
    m_transport->send(std::move(call),
                      keep<QHash<QString, QByteArray>>(
                          promise, [ids](const QByteArray &body) { return signaturesFrom(body, ids); }, m_secrets));
    return answer;
}

} // namespace Cloud
