#include "forwarding/httpdelivery.h"

#include "common/console.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

namespace {

bool isHttp(const QUrl& url)
{
    return url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https");
}

// Requests to the same scheme, host and port share the client's connections.
QString hostKey(const QUrl& url)
{
    const int defaultPort = url.scheme() == QStringLiteral("https") ? 443 : 80;
    return url.scheme() + QStringLiteral("://") + url.host() + u':' +
           QString::number(url.port(defaultPort));
}

// The client reports an HTTP error status as an error of its own; such a reply still carries
// a complete answer.
bool isStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

// Whether the service answered: a whole response arrived, whatever its status.
bool answered(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    return reply.error() == QNetworkReply::NoError ||
           (status.toInt() >= 400 && isStatusError(reply.error()));
}

QString failureDescription(const QNetworkReply& reply)
{
    // Nothing here cancels a request, so a cancelled one ran into its timeout.
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("The request timed out.");
    return reply.errorString();
}

} // namespace

HttpDelivery::HttpDelivery(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
}

HttpDelivery::~HttpDelivery()
{
    // Replies still under way are dropped with the client; they have nothing to report.
    for (QNetworkReply* reply : std::as_const(m_inFlight))
        reply->disconnect(this);
}

void HttpDelivery::sendAuthenticated(const QUrl& url, const QString& user, const QString& password)
{
    QNetworkRequest request(url);
    const QByteArray token = (user + u':' + password).toUtf8().toBase64();
    request.setRawHeader("Authorization", "Basic " + token);
    request.setRawHeader("Content-Type", "application/json");
    enqueue({request, "GET", true});
}

void HttpDelivery::sendPlain(const QUrl& url)
{
    enqueue({QNetworkRequest(url), "POST", false});
}

void HttpDelivery::enqueue(Pending pending)
{
    const QUrl url = pending.request.url();
    if (!isHttp(url)) {
        // Only web services are forwarded to; other schemes (local files among them) are
        // refused like an unreachable service, after the call has returned.
        const QString description =
            QStringLiteral("Unsupported URL scheme \"%1\".").arg(url.scheme());
        QTimer::singleShot(0, this, [this, authenticated = pending.authenticated, description] {
            reportFailure(authenticated, description);
            Q_EMIT requestFinished();
        });
        return;
    }
    const QString key = hostKey(url);
    m_hosts[key].waiting.push_back(std::move(pending));
    startNext(key);
}

void HttpDelivery::startNext(const QString& key)
{
    HostQueue& host = m_hosts[key];
    while (host.inFlight < maxInFlightPerHost && !host.waiting.empty()) {
        Pending pending = std::move(host.waiting.front());
        host.waiting.pop_front();
        pending.request.setTransferTimeout(static_cast<int>(m_timeout.count()));
        // A custom verb with an empty body: the client's post() would add a Content-Type.
        QNetworkReply* reply =
            pending.verb == "POST"
                ? m_manager->sendCustomRequest(pending.request, pending.verb, QByteArray())
                : m_manager->get(pending.request);
        ++host.inFlight;
        m_inFlight.insert(reply);
        connect(reply, &QNetworkReply::finished, this,
                [this, reply, authenticated = pending.authenticated, key] {
                    finished(reply, authenticated, key);
                });
    }
    if (host.inFlight == 0)
        m_hosts.remove(key);
}

void HttpDelivery::finished(QNetworkReply* reply, bool authenticated, const QString& key)
{
    reply->deleteLater();
    m_inFlight.remove(reply);
    --m_hosts[key].inFlight;
    startNext(key);

    if (answered(*reply)) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(reply->readAll());
        // A body that is not UTF-8 text is dropped.
        if (!decoder.hasError())
            printLine(text);
    } else {
        reportFailure(authenticated, failureDescription(*reply));
    }
    Q_EMIT requestFinished();
}

void HttpDelivery::reportFailure(bool authenticated, const QString& description)
{
    printLine(authenticated ? QStringLiteral("Error posting to Cloud: ") + description
                            : QStringLiteral("Error posting to Cloud."));
}
