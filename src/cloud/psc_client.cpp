#include "cloud/psc_client.h"

#include "cloud/answer_end.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>

#include <functional>

namespace Cloud {

namespace {

// The body of a request's answer, or why there is none to read.
using Body = CloudResult<QByteArray>;

QString hostOf(const QUrl &url)
{
    return url.host();
}

// The server's own words for an error, from the usual OAuth fields; never a secret of ours.
QString serverWords(const QByteArray &body)
{
    const QJsonObject object = QJsonDocument::fromJson(body.left(4096)).object();
    QStringList words;
    for (const char *field : {"error", "error_description", "message"}) {
        const QString text = object.value(QLatin1String(field)).toString().left(200);
        if (!text.isEmpty())
            words << text;
    }
    return words.join(QStringLiteral(": "));
}

// What a request that got no usable HTTP answer means.
Body networkFailure(const QNetworkReply &reply, const QList<QSslError> &sslErrors, std::chrono::seconds timeout)
{
    const QString host = hostOf(reply.request().url());
    const QString words = reply.errorString();
    const auto failed = [&words](const QString &text) { return Body::failure(CloudFailure::Network, text, words); };
    switch (reply.error()) {
    case QNetworkReply::HostNotFoundError:
        return failed(QStringLiteral("o endereço %1 do PSC não foi encontrado. Confira a conexão com a rede e o "
                                     "endereco no arquivo do PSC.")
                          .arg(host));
    case QNetworkReply::ConnectionRefusedError:
        return failed(QStringLiteral("o PSC (%1) recusou a conexão.").arg(host));
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return failed(QStringLiteral("o PSC (%1) não respondeu em %2 segundos.").arg(host).arg(timeout.count()));
    case QNetworkReply::InsecureRedirectError:
        return failed(QStringLiteral("o PSC (%1) redirecionou para um endereço http://, sem conexão segura: "
                                     "recusado.")
                          .arg(host));
    case QNetworkReply::TooManyRedirectsError:
        return failed(QStringLiteral("o PSC (%1) redirecionou vezes demais.").arg(host));
    case QNetworkReply::SslHandshakeFailedError: {
        QString why;
        for (const QSslError &error : sslErrors) {
            if (!error.certificate().isNull()) {
                why = QStringLiteral(" O certificado do servidor, emitido por \"%1\", não foi aceito: %2.")
                          .arg(error.certificate().issuerDisplayName(), error.errorString());
                break;
            }
        }
        return failed(QStringLiteral("a conexão segura com o PSC (%1) foi recusada.%2 Se o PSC usa uma autoridade "
                                     "que o sistema não conhece, indique o arquivo PEM dela em ac, no arquivo do "
                                     "PSC.")
                          .arg(host, why));
    }
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return failed(QStringLiteral("o proxy do sistema não levou ao PSC (%1).").arg(host));
    default:
        break;
    }
    return failed(QStringLiteral("sem conexão com o PSC (%1). Confira a conexão com a rede.").arg(host));
}

// How the reply ended, for unfinishedAnswer: whole when Qt saw it end without an error.
AnswerEnd endOf(const QNetworkReply &reply, const QByteArray &received, bool timedOut)
{
    AnswerEnd end;
    end.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    end.whole = reply.error() == QNetworkReply::NoError;
    end.timedOut = timedOut;
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    end.declaredLength = length.isValid() ? length.toLongLong() : -1;
    end.received = received.size();
    return end;
}

// A redirect Qt did not follow itself (a POST's): never to plain http, and never silently.
Body redirectNotFollowed(const QNetworkReply &reply, const QString &step)
{
    const QUrl from = reply.request().url();
    const QUrl to = from.resolved(reply.header(QNetworkRequest::LocationHeader).toUrl());
    if (to.scheme() != QLatin1String("https"))
        return Body::failure(CloudFailure::Network,
                             QStringLiteral("o PSC (%1) redirecionou para um endereço http://, sem conexão segura: "
                                            "recusado.")
                                 .arg(hostOf(from)));
    return Body::failure(CloudFailure::Network,
                         QStringLiteral("o PSC (%1) redirecionou %2 para outro endereço (%3). Confira o endereco no "
                                        "arquivo do PSC.")
                             .arg(hostOf(from), step, to.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
}

} // namespace

// The network's objects, all on the client's thread.
struct PscClient::Worker
{
    QThread thread;
    QObject *context = nullptr;             // lives on the thread
    QNetworkAccessManager *manager = nullptr;  // made on the thread
    QSslConfiguration tls;
    std::chrono::seconds timeout{60};

    // Sends the request on the thread; done(body or failure) is called there.
    void send(QNetworkRequest request, QByteArray verb, QByteArray body, QString step,
              std::function<void(Body)> done)
    {
        QMetaObject::invokeMethod(
            context,
            [this, request = std::move(request), verb, body = std::move(body), step, done = std::move(done)]() mutable {
                if (!manager) {
                    manager = new QNetworkAccessManager(context);
                    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
                }
                request.setSslConfiguration(tls);
                QNetworkReply *reply = manager->sendCustomRequest(request, verb, body);
                body.fill('\0');
                watch(reply, step, std::move(done));
            },
            Qt::QueuedConnection);
    }

    void watch(QNetworkReply *reply, const QString &step, std::function<void(Body)> done)
    {
        struct State
        {
            QByteArray received;
            bool tooLarge = false;
            bool timedOut = false;
            QList<QSslError> sslErrors;
        };
        auto state = std::make_shared<State>();
        // tempo_limite is the whole call's, from connecting to the last byte: a PSC that sends
        // a byte now and then is stopped as one that sends nothing.
        auto *deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [reply, state] {
            state->timedOut = true;
            reply->abort();
        });
        deadline->start(timeout);
        const auto tooLarge = [reply, state] {
            state->tooLarge = true;
            reply->abort();
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > largestAnswer)
                tooLarge();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, tooLarge] {
            if (state->tooLarge)
                return;
            state->received += reply->read(largestAnswer + 1 - state->received.size());
            if (state->received.size() > largestAnswer)
                tooLarge();
        });
        // Kept to say why; never ignored.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [state](const QList<QSslError> &errors) { state->sslErrors += errors; });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, state, step, done] {
            reply->deleteLater();
            if (state->tooLarge)
                return done(Body::failure(CloudFailure::BadAnswer,
                                          QStringLiteral("a resposta do PSC a %1 passa de %2 MiB: recusada.")
                                              .arg(step)
                                              .arg(largestAnswer / (1024 * 1024))));
            if (reply->isOpen())
                state->received += reply->read(largestAnswer + 1 - state->received.size());
            if (state->received.size() > largestAnswer)
                return done(Body::failure(CloudFailure::BadAnswer,
                                          QStringLiteral("a resposta do PSC a %1 passa de %2 MiB: recusada.")
                                              .arg(step)
                                              .arg(largestAnswer / (1024 * 1024))));
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (const std::optional<Body> cut = unfinishedAnswer(endOf(*reply, state->received, state->timedOut),
                                                                 hostOf(reply->request().url()), timeout))
                return done(*cut);
            if (status >= 200 && status <= 299)
                return done(Body::success(state->received));
            if (status >= 300 && status <= 399)
                return done(redirectNotFollowed(*reply, step));
            if (status != 0)
                return done(Body::failure(CloudFailure::Refused,
                                          httpFailureText(status, reply->rawHeader("Retry-After"), step),
                                          serverWords(state->received)));
            done(networkFailure(*reply, state->sslErrors, timeout));
        });
    }
};

PscClient::PscClient(PscSettings settings) : m_settings(std::move(settings)), m_worker(std::make_unique<Worker>())
{
    // As the user's other programs go out: through the system's proxy, when there is one.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    m_worker->tls = QSslConfiguration::defaultConfiguration();
    m_worker->tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_worker->tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!m_settings.authorities.isEmpty())
        m_worker->tls.addCaCertificates(m_settings.authorities);
    m_worker->timeout = m_settings.timeout;
    m_worker->context = new QObject;
    m_worker->context->moveToThread(&m_worker->thread);
    m_worker->thread.start();
}

PscClient::~PscClient()
{
    // What is still on its way is aborted, on its own thread, before the thread ends.
    QObject *context = m_worker->context;
    QMetaObject::invokeMethod(
        context,
        [context] {
            for (QNetworkReply *reply : context->findChildren<QNetworkReply *>())
                reply->abort();
            delete context;
        },
        Qt::QueuedConnection);
    m_worker->thread.quit();
    m_worker->thread.wait();
}

namespace {

QNetworkRequest requestTo(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // One request a connection, the PSC closing it after its answer: an answer whose header
    // lines Qt cannot read (over a hundred of them) has no length left to end it, and would
    // otherwise be waited for until tempo_limite instead of ending with that close.
    request.setRawHeader("Connection", "close");
    return request;
}

QByteArray formField(const char *name, const QString &value)
{
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

// A promise kept by a parse of the body, or by the failure that came instead.
template <typename Value>
std::function<void(Body)> keep(std::shared_ptr<std::promise<CloudResult<Value>>> promise,
                               std::function<CloudResult<Value>(const QByteArray &)> parse)
{
    return [promise, parse](Body body) {
        promise->set_value(body ? parse(body.value()) : CloudResult<Value>::failure(body));
    };
}

} // namespace

std::future<CloudResult<QByteArray>> PscClient::authorize(const QString &account, const QString &oneTimeCode,
                                                          const QString &scope, int lifetimeSeconds)
{
    QNetworkRequest request = requestTo(m_settings.base, QStringLiteral("/v0/oauth/pwd_authorize"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QByteArray body = formField("grant_type", QStringLiteral("password")) + '&'
                      + formField("client_id", m_settings.clientId) + '&'
                      + formField("client_secret", m_settings.clientSecret) + '&' + formField("username", account)
                      + '&' + formField("password", oneTimeCode) + '&' + formField("scope", scope) + '&'
                      + formField("lifetime", QString::number(lifetimeSeconds));
    auto promise = std::make_shared<std::promise<CloudResult<QByteArray>>>();
    std::future<CloudResult<QByteArray>> answer = promise->get_future();
    m_worker->send(request, "POST", body, QStringLiteral("a autorização"),
                   keep<QByteArray>(promise, accessTokenFrom));
    body.fill('\0');
    return answer;
}

std::future<CloudResult<QList<DiscoveredCertificate>>> PscClient::discover(const QByteArray &token)
{
    QNetworkRequest request = requestTo(m_settings.base, QStringLiteral("/v0/oauth/certificate-discovery"));
    request.setRawHeader("Authorization", "Bearer " + token);
    auto promise = std::make_shared<std::promise<CloudResult<QList<DiscoveredCertificate>>>>();
    auto answer = promise->get_future();
    m_worker->send(request, "GET", {}, QStringLiteral("a lista de certificados"),
                   keep<QList<DiscoveredCertificate>>(promise, certificatesFrom));
    return answer;
}

std::future<CloudResult<QHash<QString, QByteArray>>> PscClient::sign(const QByteArray &token, const QString &alias,
                                                                     const QList<HashToSign> &hashes)
{
    QNetworkRequest request = requestTo(m_settings.base, QStringLiteral("/v0/oauth/signature"));
    request.setRawHeader("Authorization", "Bearer " + token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QStringList ids;
    for (const HashToSign &hash : hashes)
        ids << hash.id;
    auto promise = std::make_shared<std::promise<CloudResult<QHash<QString, QByteArray>>>>();
    auto answer = promise->get_future();
    m_worker->send(request, "POST", signatureRequestBody(alias, hashes, m_settings.hashEncoding),
                   QStringLiteral("a assinatura"),
                   keep<QHash<QString, QByteArray>>(
                       promise, [ids](const QByteArray &body) { return signaturesFrom(body, ids); }));
    return answer;
}

} // namespace Cloud
