#include "forwarding/httpdelivery.h"

#include "common/console.h"
#include "forwarding/answerline.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A client object opens at most this many connections to one host; more requests would wait
// inside it with their timeout running.
constexpr int connectionsPerClient = 6;

bool isHttp(const QUrl& url)
{
    return url.scheme() == u"http"_s || url.scheme() == u"https"_s;
}

// Requests to the same scheme, host and port share connections.
QString hostKey(const QUrl& url)
{
    const int defaultPort = url.scheme() == u"https"_s ? 443 : 80;
    return url.scheme() + u"://"_s + url.host() + u':' + QString::number(url.port(defaultPort));
}

// Why a URL cannot be sent; "" when it can.
QString unusable(const QUrl& url)
{
    if (!url.isValid())
        return u"The URL is not valid: %1"_s.arg(url.errorString());
    // Only web services are forwarded to; other schemes (local files among them) are refused
    // like an unreachable service.
    if (!isHttp(url))
        return u"Unsupported URL scheme \"%1\"."_s.arg(url.scheme());
    if (url.host().isEmpty())
        return u"The URL names no host."_s;
    return {};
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

} // namespace

HttpDelivery::HttpDelivery(QObject* parent) : QObject(parent)
{
    m_clock.start();
}

HttpDelivery::~HttpDelivery()
{
    // Replies still under way are dropped with their clients; they have nothing to report.
    for (QNetworkReply* reply : m_inFlight.keys())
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

qsizetype HttpDelivery::pendingCount() const
{
    return qsizetype(m_waiting.size()) + m_inFlight.size() + m_reportsDue;
}

void HttpDelivery::enqueue(Pending pending)
{
    if (const QString why = unusable(pending.request.url()); !why.isEmpty()) {
        reportLater(pending.authenticated, why);
        return;
    }
    // Redirects are followed here, so each one is checked and counted.
    pending.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::ManualRedirectPolicy);
    m_waiting.push_back(std::move(pending));
    startWaiting();
}

void HttpDelivery::startWaiting()
{
    while (m_inFlight.size() < maxInFlight && !m_waiting.empty()) {
        Pending pending = std::move(m_waiting.front());
        m_waiting.pop_front();
        start(std::move(pending), 0);
    }
}

HttpDelivery::Client& HttpDelivery::clientFor(const QString& key, size_t& index)
{
    for (index = 0; index < m_clients.size(); ++index) {
        if (m_clients[index].inFlight.value(key) < connectionsPerClient)
            return m_clients[index];
    }
    m_clients.push_back({new QNetworkAccessManager(this), {}});
    return m_clients.back();
}

void HttpDelivery::start(Pending pending, int redirects)
{
    const QString key = hostKey(pending.request.url());
    size_t index = 0;
    Client& client = clientFor(key, index);
    pending.request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    if (pending.sentAt < 0)
        pending.sentAt = m_clock.elapsed();
    // A custom verb with an empty body: the client's post() would add a Content-Type.
    QNetworkReply* reply =
        pending.verb == "POST"
            ? client.manager->sendCustomRequest(pending.request, pending.verb, QByteArray())
            : client.manager->get(pending.request);
    ++client.inFlight[key];
    m_inFlight.insert(reply, {std::move(pending), redirects, index, key, {}});
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { read(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void HttpDelivery::read(QNetworkReply* reply)
{
    InFlight& request = m_inFlight[reply];
    request.body += reply->read(maxAnswerBytes - request.body.size());
    if (request.body.size() >= maxAnswerBytes && reply->isRunning()) {
        // Enough to show; the rest is not read.
        request.cut = true;
        reply->abort();
    }
}

HttpDelivery::Redirect HttpDelivery::followRedirect(QNetworkReply* reply, const InFlight& request,
                                                    QString& refusal)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray location = reply->rawHeader("Location");
    if (status < 300 || status > 399 || status == 304 || location.isEmpty())
        return Redirect::None;
    const QUrl from = request.pending.request.url();
    const QUrl target = from.resolved(QUrl::fromEncoded(location));
    if (request.redirects >= maxRedirects)
        refusal = u"Too many redirects (more than %1)."_s.arg(maxRedirects);
    else if (const QString why = unusable(target); !why.isEmpty())
        refusal = u"Redirected to a URL that cannot be used: %1"_s.arg(why);
    else if (from.scheme() == u"https"_s && target.scheme() != u"https"_s)
        refusal = u"Redirected from https to plain http."_s;
    // The credentials go to the service's own scheme, host and port only.
    else if (request.pending.authenticated && hostKey(target) != hostKey(from))
        refusal = u"Redirected to another scheme or host, which the credentials are not sent to."_s;
    if (!refusal.isEmpty())
        return Redirect::Refused;

    Pending next = request.pending;
    next.request.setUrl(target);
    // As browsers do: 307 and 308 keep the method, the others continue with GET.
    if (status != 307 && status != 308)
        next.verb = "GET";
    start(std::move(next), request.redirects + 1);
    return Redirect::Followed;
}

void HttpDelivery::finished(QNetworkReply* reply)
{
    reply->deleteLater();
    const InFlight request = m_inFlight.take(reply);
    --m_clients[request.client].inFlight[request.hostKey];
    const bool authenticated = request.pending.authenticated;

    QString refusal;
    const Redirect redirect = reply->error() == QNetworkReply::NoError
                                  ? followRedirect(reply, request, refusal)
                                  : Redirect::None;
    if (redirect == Redirect::Followed)
        return; // the same request goes on, in the place it had
    startWaiting();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool answered =
        status.isValid() && (reply->error() == QNetworkReply::NoError || request.cut ||
                             (status.toInt() >= 400 && isStatusError(reply->error())));
    const qint64 sentAt = request.pending.sentAt;
    if (redirect == Redirect::Refused) {
        reportFailure(authenticated, refusal, sentAt);
    } else if (answered) {
        QByteArray body = request.body;
        if (!request.cut)
            body += reply->read(maxAnswerBytes - body.size());
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 total = !request.cut       ? body.size()
                             : length.isValid() ? length.toLongLong()
                                                : -1;
        if (const std::optional<QString> line = answerLine(body, total))
            printLine(*line);
        Q_EMIT delivered(true, status.toInt(), m_clock.elapsed() - sentAt, {});
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Only the transfer timeout cancels a request otherwise.
        reportFailure(authenticated, u"The request timed out."_s, sentAt);
    } else {
        reportFailure(authenticated, reply->errorString(), sentAt);
    }
    Q_EMIT requestFinished();
}

void HttpDelivery::reportFailure(bool authenticated, const QString& description, qint64 sentAt)
{
    printLine(authenticated ? u"Error posting to Cloud: "_s + description
                            : u"Error posting to Cloud."_s);
    Q_EMIT delivered(false, 0, sentAt < 0 ? 0 : m_clock.elapsed() - sentAt, description);
}

void HttpDelivery::reportLater(bool authenticated, const QString& description)
{
    // After the call has returned, as for any request.
    ++m_reportsDue;
    QTimer::singleShot(0, this, [this, authenticated, description] {
        --m_reportsDue;
        reportFailure(authenticated, description);
        Q_EMIT requestFinished();
    });
}

int HttpDelivery::finish(std::chrono::milliseconds grace)
{
    if (pendingCount() > 0) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &HttpDelivery::requestFinished, &loop, [this, &loop] {
            if (pendingCount() == 0)
                loop.quit();
        });
        deadline.start(grace);
        loop.exec();
    }
    int givenUp = 0;
    for (; !m_waiting.empty(); m_waiting.pop_front(), ++givenUp)
        printLine(u"Error posting to Cloud: not sent before shutdown."_s);
    for (QNetworkReply* reply : m_inFlight.keys()) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        printLine(u"Error posting to Cloud: no answer before shutdown."_s);
        ++givenUp;
    }
    m_inFlight.clear();
    for (Client& client : m_clients)
        client.inFlight.clear();
    return givenUp;
}
