#include "psc_network/network_transport.h"

#include "cloud/answer_end.h"
#include "cloud/psc_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>

namespace Cloud {

namespace {

// The body of a request's answer, or why there is none to read.
using Body = CloudResult<QByteArray>;

QString hostOf(const QUrl &url)
{
    return url.host();
}

// The server's own words for an error, from the usual OAuth fields, whole: a failure hides the
// secrets in them before it cuts them (shownFailure).
QString serverWords(const QByteArray &body)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    QStringList words;
    for (const char *field : {"error", "error_description", "message"}) {
        const QString text = object.value(QLatin1String(field)).toString();
        if (!text.isEmpty())
            words << text;
    }
    return words.join(QStringLiteral(": "));
}

// Whether TLS refused the server's certificate for want of an authority that vouches for it.
bool unknownAuthority(QSslError::SslError error)
{
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
        return true;
    default:
        return false;
    }
}

// Why the server's certificate was refused, and what to do: an authority the system does not
// know is named in ac; a certificate of another name or out of its dates is the server's
// fault, which no ac mends.
QString tlsRefusal(const QList<QSslError> &sslErrors)
{
    for (const QSslError &error : sslErrors) {
        const QSslCertificate certificate = error.certificate();
        if (certificate.isNull())
            continue;
        const QString issuer = shownPscText(certificate.issuerDisplayName());
        const QString words = error.errorString();
        switch (error.error()) {
        case QSslError::HostNameMismatch:
            return QStringLiteral(" O certificado do servidor é de outro nome (%1), não do endereço chamado: confira "
                                  "o endereco no arquivo do PSC (%2).")
                .arg(shownPscText(certificate.subjectDisplayName()), words);
        case QSslError::CertificateExpired:
            return QStringLiteral(" O certificado do servidor venceu em %1: o PSC precisa renová-lo (%2).")
                .arg(certificate.expiryDate().toUTC().toString(QStringLiteral("dd/MM/yyyy HH:mm 'UTC'")), words);
        case QSslError::CertificateNotYetValid:
            return QStringLiteral(" O certificado do servidor só vale a partir de %1: confira a data e a hora deste "
                                  "computador (%2).")
                .arg(certificate.effectiveDate().toUTC().toString(QStringLiteral("dd/MM/yyyy HH:mm 'UTC'")), words);
        default:
            break;
        }
        if (unknownAuthority(error.error()))
            return QStringLiteral(" O certificado do servidor, emitido por \"%1\", não foi aceito: %2. Se o PSC usa "
                                  "uma autoridade que o sistema não conhece, indique o arquivo PEM dela em ac, no "
                                  "arquivo do PSC.")
                .arg(issuer, words);
        return QStringLiteral(" O certificado do servidor, emitido por \"%1\", não foi aceito: %2.")
            .arg(issuer, words);
    }
    return {};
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
    case QNetworkReply::SslHandshakeFailedError:
        return failed(
            QStringLiteral("a conexão segura com o PSC (%1) foi recusada.%2").arg(host, tlsRefusal(sslErrors)));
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

// Whether a redirect stays where the secrets were meant to go: the same scheme, host and port.
bool sameOrigin(const QUrl &from, const QUrl &to)
{
    return to.scheme() == from.scheme() && to.host() == from.host() && to.port(443) == from.port(443);
}

// Where an address points: scheme, host and port, nothing of a user or a path.
QString placeOf(const QUrl &url)
{
    const int port = url.port(url.scheme() == QLatin1String("http") ? 80 : 443);
    return shownPscText(QStringLiteral("%1://%2:%3").arg(url.scheme(), url.host()).arg(port));
}

// A redirect refused: the client secret, the one-time code and the token go to the origin in
// endereco alone, never to another scheme, host or port.
Body redirectRefused(const QUrl &from, const QUrl &to, const QString &step)
{
    if (to.scheme() != QLatin1String("https"))
        return Body::failure(CloudFailure::Network,
                             QStringLiteral("o PSC (%1) redirecionou para um endereço http://, sem conexão segura (%2): "
                                            "recusado.")
                                 .arg(hostOf(from), placeOf(to)));
    return Body::failure(CloudFailure::Network,
                         QStringLiteral("o PSC (%1) redirecionou o pedido %2 para outro servidor (%3): recusado, "
                                        "pois as credenciais do PSC só vão ao endereco do arquivo do PSC. Confira o "
                                        "endereco ali.")
                             .arg(hostOf(from), withPreposition(QStringLiteral("de"), step),
                                  placeOf(to)));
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

// A redirect the reply ended with, not followed (a 3xx without a usable Location, say).
Body redirectNotFollowed(const QNetworkReply &reply, const QString &step)
{
    const QUrl from = reply.request().url();
    const QUrl to = from.resolved(reply.header(QNetworkRequest::LocationHeader).toUrl());
    if (!sameOrigin(from, to))
        return redirectRefused(from, to, step);
    return Body::failure(CloudFailure::Network,
                         QStringLiteral("o PSC (%1) redirecionou o pedido %2 sem dizer para onde. Confira o endereco no "
                                        "arquivo do PSC.")
                             .arg(hostOf(from), withPreposition(QStringLiteral("de"), step)));
}

} // namespace

// The network's objects, all on the transport's thread.
struct NetworkTransport::Worker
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
                    // Each redirect is looked at before it is followed (see watch).
                    manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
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
            QUrl redirectRefused;  // where a refused redirect pointed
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
        // Followed only to the origin the request went to.
        QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, state](const QUrl &to) {
            if (sameOrigin(reply->request().url(), to))
                return emit reply->redirectAllowed();
            state->redirectRefused = to;
            reply->abort();
        });
        // Kept to say why; never ignored.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [state](const QList<QSslError> &errors) { state->sslErrors += errors; });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, state, step, done] {
            reply->deleteLater();
            if (!state->redirectRefused.isEmpty())
                return done(redirectRefused(reply->request().url(), state->redirectRefused, step));
            if (state->tooLarge)
                return done(Body::failure(CloudFailure::BadAnswer,
                                          QStringLiteral("a resposta do PSC %1 passa de %2 MiB: recusada.")
                                              .arg(withPreposition(QStringLiteral("a"), step))
                                              .arg(largestAnswer / (1024 * 1024))));
            if (reply->isOpen())
                state->received += reply->read(largestAnswer + 1 - state->received.size());
            if (state->received.size() > largestAnswer)
                return done(Body::failure(CloudFailure::BadAnswer,
                                          QStringLiteral("a resposta do PSC %1 passa de %2 MiB: recusada.")
                                              .arg(withPreposition(QStringLiteral("a"), step))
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

namespace {

QNetworkRequest requestFor(const PscCall &call)
{
    QNetworkRequest request(call.url);
    for (const QPair<QByteArray, QByteArray> &header : call.headers)
        request.setRawHeader(header.first, header.second);
    return request;
}

} // namespace

NetworkTransport::NetworkTransport(const PscConnection &connection) : m_worker(std::make_unique<Worker>())
{
    // As the user's other programs go out: through the system's proxy, when there is one.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    m_worker->tls = QSslConfiguration::defaultConfiguration();
    m_worker->tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_worker->tls.setProtocol(QSsl::TlsV1_2OrLater);
    QList<QSslCertificate> authorities;
    for (const QByteArray &der : connection.authorities)
        authorities << QSslCertificate(der, QSsl::Der);
    if (!authorities.isEmpty())
        m_worker->tls.addCaCertificates(authorities);
    m_worker->timeout = connection.timeout;
    m_worker->context = new QObject;
    m_worker->context->moveToThread(&m_worker->thread);
    m_worker->thread.start();
}

NetworkTransport::~NetworkTransport()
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

void NetworkTransport::send(PscCall call, std::function<void(CloudResult<QByteArray>)> done)
{
    // The body's one copy is filled with zeros on the thread once it is sent.
    m_worker->send(requestFor(call), call.verb, std::move(call.body), call.step, std::move(done));
}

} // namespace Cloud
