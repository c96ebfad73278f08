#include "forwarding/httpdelivery.h"

#include "common/console.h"
#include "forwarding/answerline.h"
#include "forwarding/deliveryledger.h"
#include "forwarding/retryscheduler.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

#include <numeric>

using namespace Qt::StringLiterals;

namespace {

using std::chrono::milliseconds;

// A client object opens at most this many connections to one host; more requests would wait
// inside it.
constexpr int connectionsPerClient = 6;

const QString timedOut = u"The request timed out."_s;
const QString timedOutUnsent = u"The request timed out before it could be sent."_s;
const QString notSentBeforeShutdown = u"not sent before shutdown."_s;
const QString noAnswerBeforeShutdown = u"no answer before shutdown."_s;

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

HttpDelivery::HttpDelivery(DeliveryLedger* ledger, QObject* parent)
    : QObject(parent), m_ledger(ledger),
      m_clock([this] { return milliseconds(m_elapsed.elapsed()); })
{
    m_elapsed.start();
    m_deadlineTimer.setSingleShot(true);
    // A coarse timer may fire late by a twentieth of its interval: seconds, at a minute.
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &HttpDelivery::endOverdue);
    if (m_ledger)
        connect(m_ledger, &DeliveryLedger::parkedTaken, this, &HttpDelivery::parkedTaken);
}

HttpDelivery::~HttpDelivery()
{
    // Replies still under way are dropped with their clients; they have nothing to report.
    for (QNetworkReply* reply : m_inFlight.keys())
        reply->disconnect(this);
}

void HttpDelivery::sendAuthenticated(const QUrl& url, const QString& user, const QString& password,
                                     const QString& record)
{
    Request request;
    request.url = url;
    request.authenticated = true;
    request.authorization = "Basic " + (user + u':' + password).toUtf8().toBase64();
    request.handedOverAt = now();
    handOver(std::move(request), record);
}

void HttpDelivery::sendPlain(const QUrl& url, const QString& record)
{
    Request request;
    request.url = url;
    request.handedOverAt = now();
    handOver(std::move(request), record);
}

void HttpDelivery::setDeadline(milliseconds deadline)
{
    m_deadline = deadline;
    m_deadlineTimer.stop();
    armDeadline();
}

qsizetype HttpDelivery::parkedCount() const
{
    const auto add = [](qint64 sum, const ParkedRun& run) { return sum + run.count; };
    return std::accumulate(m_parked.begin(), m_parked.end(), qint64(0), add) +
           std::accumulate(m_taking.begin(), m_taking.end(), qint64(0), add);
}

qsizetype HttpDelivery::pendingCount() const
{
    return qsizetype(m_waiting.size()) + m_inFlight.size() + parkedCount() + m_reportsDue;
}

void HttpDelivery::handOver(Request request, const QString& record)
{
    const QString why = unusable(request.url);
    // Once one request is parked, later ones are too until the ledger has given them all
    // back, so they go out in the order they came.
    const bool parked =
        m_ledger && why.isEmpty() && (m_waiting.size() >= maxWaitingInMemory || parkedCount() > 0);
    const qint64 place = parked ? m_nextPlace++ : 0;
    if (m_ledger) {
        request.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        request.created = QDateTime::currentDateTimeUtc();
        request.sendsKey = m_retries && m_retries->isOn();
        // A test send is answered in the window at once; a call may wait for the service.
        request.retried = request.sendsKey && !record.isEmpty();
        DeliveryEntry entry;
        entry.key = request.key;
        entry.created = entry.updated = request.created;
        entry.record = record;
        entry.url = QString::fromUtf8(request.url.adjusted(QUrl::RemovePassword).toEncoded());
        entry.kind =
            request.authenticated ? DeliveryKind::AuthenticatedGet : DeliveryKind::PlainPost;
        if (parked)
            entry.parked = place;
        m_ledger->add(std::move(entry));
    }
    if (!why.isEmpty()) {
        reportLater(request, why);
        return;
    }
    if (parked) {
        park(request, place);
    } else {
        m_waiting.push_back(std::move(request));
        startWaiting();
    }
    armDeadline();
}

void HttpDelivery::park(const Request& request, qint64 place)
{
    if (!m_parked.empty()) {
        ParkedRun& run = m_parked.back();
        if (run.last() + 1 == place && run.authenticated == request.authenticated &&
            run.authorization == request.authorization &&
            run.urlPassword == request.url.password() &&
            request.handedOverAt - run.handedOverAt < parkedDeadlineStep) {
            ++run.count;
            return;
        }
    }
    m_parked.push_back({place, 1, request.handedOverAt, request.authenticated,
                        request.authorization, request.url.password()});
}

void HttpDelivery::takeParkedBack()
{
    // Half the room free before asking, so that the answer comes while enough still wait.
    if (!m_ledger || !m_taking.empty() || m_parked.empty() ||
        m_waiting.size() > maxWaitingInMemory / 2)
        return;
    qint64 room = maxWaitingInMemory - qint64(m_waiting.size());
    while (room > 0 && !m_parked.empty()) {
        ParkedRun& run = m_parked.front();
        if (run.count <= room) {
            room -= run.count;
            m_taking.push_back(run);
            m_parked.pop_front();
            continue;
        }
        ParkedRun part = run;
        part.count = room;
        run.first += room;
        run.count -= room;
        m_taking.push_back(part);
        room = 0;
    }
    m_ledger->takeParked(m_taking.front().first, m_taking.back().last());
}

void HttpDelivery::parkedTaken(qint64 first, qint64 last, const DeliveryEntries& entries)
{
    Q_UNUSED(first); // runs at the front may have ended since they were asked for
    if (m_taking.empty() || m_taking.back().last() != last)
        return;
    auto entry = entries.cbegin();
    for (const ParkedRun& run : m_taking) {
        for (qint64 place = run.first; place <= run.last(); ++place) {
            while (entry != entries.cend() && entry->parked.value_or(0) < place)
                ++entry;
            if (entry == entries.cend() || entry->parked != place) {
                // Someone else changed the ledger: the request cannot be sent, but it still
                // gets its line.
                reportFailure(
                    run.authenticated,
                    u"Its entry in the delivery ledger %1 is gone."_s.arg(m_ledger->path()));
                Q_EMIT requestFinished();
                continue;
            }
            QUrl url = QUrl::fromEncoded(entry->url.toUtf8());
            if (!run.urlPassword.isEmpty())
                url.setPassword(run.urlPassword);
            const bool retried = m_retries && m_retries->isOn();
            m_waiting.push_back({entry->key, url, run.authenticated, run.authorization,
                                 run.handedOverAt, 0, entry->created, retried, false, retried});
            ++entry;
        }
    }
    m_taking.clear();
    startWaiting();
    // Those taken back may have passed their deadline on the way.
    endOverdue();
}

void HttpDelivery::startWaiting()
{
    while (m_inFlight.size() < maxInFlight && !m_waiting.empty()) {
        Request request = std::move(m_waiting.front());
        m_waiting.pop_front();
        start(std::move(request));
    }
    takeParkedBack();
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

void HttpDelivery::start(Request request)
{
    QNetworkRequest sent(request.url);
    if (request.authenticated) {
        sent.setRawHeader("Authorization", request.authorization);
        sent.setRawHeader("Content-Type", "application/json");
    }
    if (request.sendsKey)
        sent.setRawHeader("Idempotency-Key", request.key.toUtf8());
    // Redirects are followed here, so each one is checked and counted.
    sent.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::ManualRedirectPolicy);
    const QByteArray verb = request.authenticated ? "GET" : "POST";
    send({std::move(request), sent, verb, 0, 0, {}, {}, false, now()});
}

void HttpDelivery::send(InFlight request)
{
    request.hostKey = hostKey(request.sent.url());
    Client& client = clientFor(request.hostKey, request.client);
    // A custom verb with an empty body: the client's post() would add a Content-Type.
    QNetworkReply* reply =
        request.verb == "POST"
            ? client.manager->sendCustomRequest(request.sent, request.verb, QByteArray())
            : client.manager->get(request.sent);
    ++client.inFlight[request.hostKey];
    m_inFlight.insert(reply, std::move(request));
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
    const QUrl from = request.sent.url();
    const QUrl target = from.resolved(QUrl::fromEncoded(location));
    if (request.redirects >= maxRedirects)
        refusal = u"Too many redirects (more than %1)."_s.arg(maxRedirects);
    else if (const QString why = unusable(target); !why.isEmpty())
        refusal = u"Redirected to a URL that cannot be used: %1"_s.arg(why);
    else if (from.scheme() == u"https"_s && target.scheme() != u"https"_s)
        refusal = u"Redirected from https to plain http."_s;
    // The credentials go to the service's own scheme, host and port only.
    else if (request.request.authenticated && hostKey(target) != hostKey(from))
        refusal = u"Redirected to another scheme or host, which the credentials are not sent to."_s;
    if (!refusal.isEmpty())
        return Redirect::Refused;

    InFlight next = request;
    next.sent.setUrl(target);
    next.body.clear();
    next.cut = false;
    ++next.redirects;
    // As browsers do: 307 and 308 keep the method, the others continue with GET.
    if (status != 307 && status != 308)
        next.verb = "GET";
    send(std::move(next));
    return Redirect::Followed;
}

void HttpDelivery::finished(QNetworkReply* reply)
{
    reply->deleteLater();
    const InFlight request = m_inFlight.take(reply);
    --m_clients[request.client].inFlight[request.hostKey];
    const bool authenticated = request.request.authenticated;

    QString refusal;
    const Redirect redirect = reply->error() == QNetworkReply::NoError
                                  ? followRedirect(reply, request, refusal)
                                  : Redirect::None;
    if (redirect == Redirect::Followed)
        return; // the same request goes on, in the place it had
    startWaiting();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<int> lastStatus =
        status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
    const bool answered = redirect != Redirect::Refused && status.isValid() &&
                          (reply->error() == QNetworkReply::NoError || request.cut ||
                           (status.toInt() >= 400 && isStatusError(reply->error())));
    QString failure;
    if (redirect == Redirect::Refused) {
        failure = refusal;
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
        Q_EMIT delivered(true, status.toInt(), (now() - request.sentAt).count(), {});
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Only the deadline cancels a request otherwise.
        failure = timedOut;
    } else {
        failure = reply->errorString();
    }
    if (!answered)
        reportFailure(authenticated, failure, request.sentAt);
    DeliveryOutcome outcome{request.request.attempts + 1,
                            answered ? DeliveryState::Delivered : DeliveryState::Failed,
                            lastStatus,
                            failure,
                            {}};
    if (m_retries)
        outcome = m_retries->afterAttempt(request.request, outcome,
                                          !answered && redirect != Redirect::Refused);
    record(request.request.key, outcome);
    Q_EMIT requestFinished();
}

void HttpDelivery::reportFailure(bool authenticated, const QString& description,
                                 std::optional<milliseconds> sentAt)
{
    printLine(authenticated ? u"Error posting to Cloud: "_s + description
                            : u"Error posting to Cloud."_s);
    Q_EMIT delivered(false, 0, sentAt ? (now() - *sentAt).count() : 0, description);
}

void HttpDelivery::reportLater(const Request& request, const QString& description)
{
    // After the call has returned, as for any request.
    ++m_reportsDue;
    QTimer::singleShot(0, this, [this, request, description] {
        --m_reportsDue;
        reportFailure(request.authenticated, description);
        record(request.key,
               {request.attempts, DeliveryState::Failed, std::nullopt, description, {}});
        Q_EMIT requestFinished();
    });
}

void HttpDelivery::endParked(const ParkedRun& run, const QString& description)
{
    for (qint64 i = 0; i < run.count; ++i) {
        reportFailure(run.authenticated, description);
        Q_EMIT requestFinished();
    }
    DeliveryOutcome outcome{0, DeliveryState::Failed, std::nullopt, description, {}};
    if (m_retries)
        outcome = m_retries->afterUnsent(run.count, callTime(run.handedOverAt), outcome);
    m_ledger->updateParked(run.first, run.last(), outcome);
}

void HttpDelivery::record(const QString& key, const DeliveryOutcome& outcome)
{
    if (m_ledger && !key.isEmpty()) {
        m_ledger->update(key, outcome);
        Q_EMIT recorded(key, outcome);
    }
}

QDateTime HttpDelivery::callTime(milliseconds handedOverAt) const
{
    return QDateTime::currentDateTimeUtc().addMSecs(-(now() - handedOverAt).count());
}

void HttpDelivery::sendAgain(DeliveryRequest request)
{
    request.handedOverAt = now();
    if (const QString why = unusable(request.url); !why.isEmpty()) {
        reportLater(request, why);
        return;
    }
    m_waiting.push_back(std::move(request));
    startWaiting();
    armDeadline();
}

void HttpDelivery::armDeadline()
{
    if (m_deadlineTimer.isActive())
        return;
    std::optional<milliseconds> earliest;
    const auto consider = [&earliest](milliseconds handedOverAt) {
        if (!earliest || handedOverAt < *earliest)
            earliest = handedOverAt;
    };
    for (const InFlight& request : std::as_const(m_inFlight))
        consider(request.request.handedOverAt);
    // The others come in the order they were handed over.
    if (!m_waiting.empty())
        consider(m_waiting.front().handedOverAt);
    if (!m_taking.empty())
        consider(m_taking.front().handedOverAt);
    if (!m_parked.empty())
        consider(m_parked.front().handedOverAt);
    if (earliest)
        m_deadlineTimer.start(std::max(milliseconds(0), *earliest + m_deadline - now()));
}

void HttpDelivery::endOverdue()
{
    m_deadlineTimer.stop();
    const milliseconds now = this->now();
    const auto overdue = [&](milliseconds handedOverAt) {
        return handedOverAt + m_deadline <= now;
    };
    // Those never sent first, so that the slots the others free do not go to them.
    while (!m_waiting.empty() && overdue(m_waiting.front().handedOverAt)) {
        const Request request = std::move(m_waiting.front());
        m_waiting.pop_front();
        reportFailure(request.authenticated, timedOutUnsent);
        DeliveryOutcome outcome{
            request.attempts, DeliveryState::Failed, std::nullopt, timedOutUnsent, {}};
        if (m_retries)
            outcome = m_retries->afterAttempt(request, outcome, true);
        record(request.key, outcome);
        Q_EMIT requestFinished();
    }
    for (std::deque<ParkedRun>* runs : {&m_taking, &m_parked}) {
        while (!runs->empty() && overdue(runs->front().handedOverAt)) {
            endParked(runs->front(), timedOutUnsent);
            runs->pop_front();
        }
    }
    QList<QNetworkReply*> late;
    for (auto request = m_inFlight.cbegin(); request != m_inFlight.cend(); ++request) {
        if (overdue(request->request.handedOverAt))
            late.append(request.key());
    }
    // Each ends in finished(), with the timeout's line.
    for (QNetworkReply* reply : late)
        reply->abort();
    // Room may have come free, in memory or under way.
    startWaiting();
    armDeadline();
}

int HttpDelivery::finish(milliseconds grace)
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
    m_deadlineTimer.stop();
    const QString notSent = u"Error posting to Cloud: "_s + notSentBeforeShutdown;
    int givenUp = 0;
    // With retries on, a call still within its time is kept for the next start instead.
    const auto atTheEnd = [this](qint64 count, const QDateTime& created, bool retried,
                                 DeliveryOutcome outcome) {
        return m_retries ? m_retries->atTheEnd(count, created, retried, outcome) : outcome;
    };
    for (; !m_waiting.empty(); m_waiting.pop_front(), ++givenUp) {
        const Request& request = m_waiting.front();
        printLine(notSent);
        record(request.key, atTheEnd(1, request.created, request.retried,
                                     {request.attempts,
                                      DeliveryState::GivenUp,
                                      std::nullopt,
                                      notSentBeforeShutdown,
                                      {}}));
    }
    for (std::deque<ParkedRun>* runs : {&m_taking, &m_parked}) {
        for (; !runs->empty(); runs->pop_front()) {
            const ParkedRun& run = runs->front();
            for (qint64 i = 0; i < run.count; ++i, ++givenUp)
                printLine(notSent);
            m_ledger->updateParked(
                run.first, run.last(),
                atTheEnd(run.count, callTime(run.handedOverAt), true,
                         {0, DeliveryState::GivenUp, std::nullopt, notSentBeforeShutdown, {}}));
        }
    }
    for (auto request = m_inFlight.begin(); request != m_inFlight.end(); ++request, ++givenUp) {
        QNetworkReply* reply = request.key();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        printLine(u"Error posting to Cloud: "_s + noAnswerBeforeShutdown);
        record(request->request.key, atTheEnd(1, request->request.created, request->request.retried,
                                              {request->request.attempts + 1,
                                               DeliveryState::GivenUp,
                                               std::nullopt,
                                               noAnswerBeforeShutdown,
                                               {}}));
    }
    m_inFlight.clear();
    for (Client& client : m_clients)
        client.inFlight.clear();
    return givenUp;
}
