// SPDX-License-Identifier: MIT
#include "forwarding/httpdelivery.h"

#include "common/console.h"
#include "common/rowlines.h"
#include "forwarding/answerline.h"
#include "ledger/deliveryledger.h"
#include "forwarding/forwardingurl.h"
#include "forwarding/redirectrule.h"
#include "ledger/retryscheduler.h"
#include "forwarding/undeliveredline.h"
#include "http/httpclient.h"
#include "http/httpexchange.h"

#include <QEventLoop>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

using std::chrono::milliseconds;

// Takes each forwarding request from hand-over to one reported outcome, all on the event loop.
// handOver() writes the ledger entry first, then queues the request in m_lines or parks it there
// as a mere place number; startWaiting() draws from m_lines while slots are free, and send() moves
// the request into m_inFlight, keyed by its exchange. The exchange calls back into requestSent(),
// readyRead() and finished(), which prints, records and signals. A slot that m_lines.next() gave
// out must be returned through m_lines.ended(), or its host slowly runs out of slots. One timer
// serves the deadlines of all requests, measured from handedOverAt.
const QString timedOut = u"The request timed out."_s;
const QString timedOutUnsent = u"The request timed out before it could be sent."_s;
const QString brokenBeforeAnswer = u"The connection broke before the answer was complete."_s;
const QString notSentBeforeShutdown = u"not sent before shutdown."_s;
const QString noAnswerBeforeShutdown = u"no answer before shutdown."_s;

} // namespace

HttpDelivery::HttpDelivery(DeliveryLedger* ledger, QObject* parent)
    : QObject(parent), m_ledger(ledger),
      m_clock([this] { return milliseconds(m_elapsed.elapsed()); }), m_client(new HttpClient(this))
{
    // The default m_clock reads m_elapsed, which gives no usable time until started, so this has
    // to come before the first now().
    m_elapsed.start();
    m_deadlineTimer.setSingleShot(true);
    // A coarse timer may fire late by a twentieth of its interval: seconds, at a minute.
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &HttpDelivery::endOverdue);
    if (m_ledger)
        connect(m_ledger, &DeliveryLedger::parkedTaken, this, &HttpDelivery::parkedTaken);
}

// m_client is a child object and is deleted only in the QObject destructor, when m_inFlight is
// already gone. An exchange that still knew its observer then could call into a half-destroyed
// object.
HttpDelivery::~HttpDelivery()
{
    // Exchanges still under way are dropped with their clients; they have nothing to report.
    for (HttpExchange* exchange : m_inFlight.keys())
        exchange->setObserver(nullptr);
}

QString HttpDelivery::sendAuthenticated(const QUrl& url, const QString& user,
                                        const QString& password, const ForwardedCall& call)
{
    Request request;
    request.url = url;
    request.authenticated = true;
    // Basic credentials are the UTF-8 bytes of user:password in Base64: user "a" with password "b"
    // gives "Basic YTpi".
    request.authorization = "Basic " + (user + u':' + password).toUtf8().toBase64();
    // The deadline counts from here, so time spent waiting or parked uses it up as well.
    request.handedOverAt = now();
    return handOver(std::move(request), call);
}

QString HttpDelivery::sendPlain(const QUrl& url, const ForwardedCall& call)
{
    Request request;
    request.url = url;
    request.handedOverAt = now();
    return handOver(std::move(request), call);
}

// Unlike the failures that go through reportLater(), this one emits recorded() before it returns,
// so a listener hears the key before the caller has it. Nothing is printed, and pendingCount()
// does not change.
QString HttpDelivery::notForwarded(const ForwardedCall& call, bool authenticated,
                                   const QString& reason)
{
    if (!m_ledger)
        return {};
    DeliveryEntry entry;
    entry.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.created = entry.updated = QDateTime::currentDateTimeUtc();
    entry.record = call.record;
    entry.kind = authenticated ? DeliveryKind::AuthenticatedGet : DeliveryKind::PlainPost;
    entry.outcome = {0, DeliveryState::NotForwarded, std::nullopt, reason, {}};
    entry.call = call;
    // Key and outcome are copied out because the entry is moved into the ledger before the signal
    // is sent.
    const QString key = entry.key;
    const DeliveryOutcome outcome = entry.outcome;
    m_ledger->add(std::move(entry));
    Q_EMIT recorded(key, outcome);
    return key;
}

void HttpDelivery::setDeadline(milliseconds deadline)
{
    // Requests store only when they were handed over, so the new deadline also holds for those
    // already here. The timer must be stopped first, as armDeadline() leaves a running one alone.
    m_deadline = deadline;
    m_deadlineTimer.stop();
    armDeadline();
}

qsizetype HttpDelivery::pendingCount() const
{
    // Failures that are decided but not yet reported count too; otherwise finish() could return
    // before their lines are out.
    return m_lines.waitingInMemory() + m_inFlight.size() + m_lines.parkedCount() + m_reportsDue;
}

QString HttpDelivery::handOver(Request request, const ForwardedCall& call)
{
    request.forwarded = std::make_shared<const ForwardedCall>(call);
    const QString why = unusableUrlReason(request.url);
    const QString line = hostKey(request.url);
    // Once one request of a host is parked, later ones are too until the ledger has given them
    // all back, so they go out in the order they came.
    const bool parked = m_ledger && why.isEmpty() && m_lines.mustPark(line);
    // Places rise across all hosts together, so those of one host can have gaps. They start at 1,
    // which leaves 0 free to stand for "no place" in parkedTaken().
    const qint64 place = parked ? m_nextPlace++ : 0;
    if (m_ledger) {
        request.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        request.created = QDateTime::currentDateTimeUtc();
        request.sendsKey = m_retries && m_retries->isOn();
        // A test send is answered in the window at once; a call may wait for the service.
        request.retried = request.sendsKey && !call.record.isEmpty();
        DeliveryEntry entry;
        entry.key = request.key;
        entry.created = entry.updated = request.created;
        entry.record = call.record;
        entry.kind =
            request.authenticated ? DeliveryKind::AuthenticatedGet : DeliveryKind::PlainPost;
        if (parked)
            entry.parked = place;
        // The entry has to exist before the request is parked or sent: a parked request is later
        // rebuilt from it, and requestSent() updates it by its key.
        m_ledger->add(std::move(entry), request.url);
    }
    // Taken before the request is moved into its line below.
    const QString key = request.key;
    // An unusable URL still gets its ledger entry, but no place in a line. The failure is reported
    // from the event loop, so the caller has the key before recorded() names it.
    if (!why.isEmpty()) {
        reportLater(request, why);
        return key;
    }
    if (parked) {
        m_lines.park(line, request, place);
    } else {
        m_lines.wait(line, std::move(request));
        startWaiting();
    }
    armDeadline();
    return key;
}

void HttpDelivery::takeParkedBack()
{
    if (!m_ledger)
        return;
    // One host per turn; a host asks again only once the answer to its last ask has come.
    if (const std::optional<QString> host = m_lines.hostToRefill()) {
        // The runs of one host are asked for as a single span: runs 5 to 7 and 10 to 12 ask for 5
        // to 12. parkedTaken() steps over entries whose places lie between the runs.
        const std::deque<ParkedRun>& taking = m_lines.takeParked(*host);
        m_ledger->takeParked(taking.front().first, taking.back().last());
    }
}

void HttpDelivery::parkedTaken(qint64 first, qint64 last, const DeliveryEntries& entries)
{
    Q_UNUSED(first); // runs at the front may have ended since they were asked for
    // The answer is matched by its last place alone. Without a match nobody waits for these
    // entries any more, and they are ignored.
    const std::optional<std::deque<ParkedRun>> runs = m_lines.arrived(last);
    if (!runs)
        return;
    // Runs and entries are walked side by side, which needs both in rising order of place. For run
    // 5 to 7 and entries 5 and 7, place 5 matches, place 6 finds entry 7 and is reported as gone,
    // and place 7 then matches that same entry.
    auto entry = entries.cbegin();
    for (const ParkedRun& run : *runs) {
        for (qint64 place = run.first; place <= run.last(); ++place) {
            while (entry != entries.cend() && entry->parked.value_or(0) < place)
                ++entry;
            if (entry == entries.cend() || entry->parked != place) {
                // Someone else changed the ledger: the request cannot be sent, but it still
                // gets its lines.
                reportFailure(
                    RowLines::noRow, run.authenticated, parkedCallName(),
                    u"Its entry in the delivery ledger %1 is gone."_s.arg(m_ledger->path()));
                Q_EMIT requestFinished();
                continue;
            }
            // The password part of the URL is held by the run in memory, not relied on from the
            // entry, and is put back before the request is queued.
            QUrl url = QUrl::fromEncoded(entry->url.toUtf8());
            if (!run.urlPassword.isEmpty())
                url.setPassword(run.urlPassword);
            const bool retried = m_retries && m_retries->isOn();
            // The request keeps the hand-over time of its run, so parking does not extend its
            // deadline. It carries no ForwardedCall, so its lines are not tied to a row; the
            // call's name comes from the entry's record instead.
            Request request{entry->key,       url, run.authenticated, run.authorization,
                            run.handedOverAt, 0,   entry->created,    retried,
                            retried};
            request.call = recordName(entry->record);
            m_lines.wait(hostKey(url), std::move(request));
            ++entry;
        }
    }
    // Those taken back may have passed their deadline on the way: they end before the rest go.
    endOverdue();
}

void HttpDelivery::startWaiting()
{
    // Each request from next() holds a slot of its host. It either goes on to start(), or gives
    // the slot back here.
    while (std::optional<RequestLines::Next> next = m_lines.next()) {
        // A request whose deadline passed while it waited is never sent: the service would get
        // a call that the ledger says failed.
        if (next->request.handedOverAt <= now() - m_deadline) {
            // The slot is returned before endUnsent() emits its signals, so a listener that hands
            // over another request finds the count right.
            m_lines.ended(next->host);
            endUnsent(next->request);
            continue;
        }
        start(next->host, std::move(next->request));
    }
    // Only now, with the lines in memory drained as far as the slots allow, is it known whether
    // there is room for parked requests.
    takeParkedBack();
}

void HttpDelivery::start(const QString& line, Request request)
{
    HttpRequest sent{request.authenticated ? "GET" : "POST", request.url, {}};
    if (request.authenticated) {
        sent.fields.append(qMakePair(QByteArray("Authorization"), request.authorization));
        sent.fields.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    }
    // The key is that of the ledger entry, so it stays the same when the delivery is tried again,
    // and the service can recognise a repeat.
    if (request.sendsKey)
        sent.fields.append(qMakePair(QByteArray("Idempotency-Key"), request.key.toUtf8()));
    InFlight inFlight;
    inFlight.request = std::move(request);
    inFlight.line = line;
    inFlight.sent = std::move(sent);
    // Set once per attempt and copied along on redirects, so the time told by delivered() covers
    // the whole chain of hops.
    inFlight.sentAt = now();
    send(std::move(inFlight));
}

void HttpDelivery::send(InFlight request)
{
    request.sends = 0;
    // Until a redirect, the request goes where its line leads.
    HttpExchange* exchange = m_client->exchange(request.sent);
    // The request must be in m_inFlight before the exchange starts, because the callbacks look it
    // up there.
    m_inFlight.insert(exchange, std::move(request));
    exchange->setObserver(this);
    exchange->start();
}

void HttpDelivery::requestSent(HttpExchange* exchange)
{
    // Once for each time the request goes out, also when the client sends it again on a fresh
    // connection. The ledger counts it at once: should the relay stop before the answer, its
    // entry says that the service may have the call.
    const auto request = m_inFlight.find(exchange);
    // A lookup with find() adds nothing for an unknown exchange, as operator[] would.
    if (request == m_inFlight.end())
        return;
    ++request->sends;
    // The count is earlier attempts plus this one's sends. With one earlier attempt, the first
    // send writes 2, and a repeat on a fresh connection writes 3.
    if (m_ledger && !request->request.key.isEmpty())
        m_ledger->update(request->request.key, {request->request.attempts + request->timesSent(),
                                                DeliveryState::Pending,
                                                std::nullopt,
                                                {},
                                                {}});
}

void HttpDelivery::readyRead(HttpExchange* exchange)
{
    InFlight& request = m_inFlight[exchange];
    // Asks only for the room that is left, so the body stays within maxAnswerBytes.
    request.body += exchange->read(maxAnswerBytes - request.body.size());
    // An answer that has ended exactly at the limit is complete and must not be marked as cut.
    if (request.body.size() >= maxAnswerBytes && exchange->isRunning()) {
        // Enough to show; the rest is not read.
        request.cut = true;
        // abort() leads to finished(), which reads `cut` and takes the entry out of m_inFlight. So
        // the flag is set before, and `request` must not be used after.
        exchange->abort();
    }
}

HttpDelivery::Redirect HttpDelivery::followRedirect(HttpExchange* exchange, const InFlight& request,
                                                    QString& refusal)
{
    const int status = exchange->status().value_or(0);
    const QByteArray location = exchange->header("Location");
    // A 3xx without a Location, and 304, lead nowhere; they are treated as ordinary answers.
    if (status < 300 || status > 399 || status == 304 || location.isEmpty())
        return Redirect::None;
    const QUrl from = request.sent.url;
    // A relative Location is resolved against the URL of this hop, not the first one: from path
    // /x/y, "z" leads to /x/z.
    const QUrl target = from.resolved(QUrl::fromEncoded(location));
    // `redirects` counts those already followed, so with a maximum of 5 the fifth is still
    // followed and the sixth refused.
    refusal = request.redirects >= maxRedirects
                  ? u"Too many redirects (more than %1)."_s.arg(maxRedirects)
                  : redirectRefusal(from, target, request.request.authenticated);
    if (!refusal.isEmpty())
        return Redirect::Refused;

    // The copy keeps the line, the first send time and the header fields, Authorization included,
    // so the target must have passed redirectRefusal() before this point.
    InFlight next = request;
    next.sent.url = target;
    next.body.clear();
    next.cut = false;
    // send() sets `sends` back to 0, so the repeats of this hop are saved first. If it went out
    // twice, 1 is added, and after a next hop sent once timesSent() gives 2: the redirect itself
    // does not count as another send.
    next.repeats += std::max(0, request.sends - 1);
    ++next.redirects;
    // As browsers do: 307 and 308 keep the method, the others continue with GET.
    if (status != 307 && status != 308)
        next.sent.method = "GET";
    send(std::move(next));
    return Redirect::Followed;
}

void HttpDelivery::finished(HttpExchange* exchange)
{
    // The exchange is still read further down, so release() must leave it usable until this method
    // has returned.
    m_client->release(exchange);
    // Taken out by value: startWaiting() below changes m_inFlight, and pendingCount() must no
    // longer include this request when requestFinished() is emitted.
    const InFlight request = m_inFlight.take(exchange);
    const bool authenticated = request.request.authenticated;

    QString refusal;
    const Redirect redirect = exchange->ending() == HttpExchange::Ending::Answered
                                  ? followRedirect(exchange, request, refusal)
                                  : Redirect::None;
    if (redirect == Redirect::Followed)
        return; // the same request goes on, in the place it had
    // A followed redirect has returned above and keeps its slot. In every other case the slot is
    // freed here, once, and the next request goes out before this outcome is printed.
    m_lines.ended(request.line);
    startWaiting();

    const std::optional<int> status = exchange->status();
    // A status alone is not enough: when the deadline aborts an answer halfway, the status may be
    // there, yet the request counts as timed out. An answer we cut ourselves does count.
    const bool answered = redirect != Redirect::Refused && status &&
                          (exchange->ending() == HttpExchange::Ending::Answered || request.cut);
    QString failure;
    if (redirect == Redirect::Refused) {
        failure = refusal;
    } else if (answered) {
        QByteArray body = request.body;
        if (!request.cut)
            body += exchange->read(maxAnswerBytes - body.size());
        bool lengthKnown = false;
        const qint64 length = exchange->header("Content-Length").toLongLong(&lengthKnown);
        // The full length is the body's own size when it was read to the end. For a cut answer it
        // is the Content-Length, or -1 when that is missing or not a number.
        const qint64 total = !request.cut ? body.size() : lengthKnown ? length : -1;
        if (const std::optional<QString> line = answerLine(body, total))
            printOutcome(rowOf(request.request), {*line});
        // Sent for any final status, so a 404 is `answered` here although it is recorded as failed
        // below.
        Q_EMIT delivered(true, *status, (now() - request.sentAt).count(), {});
    } else if (exchange->ending() == HttpExchange::Ending::Aborted) {
        // Only the deadline aborts a request otherwise.
        failure = timedOut;
    } else if (exchange->ending() == HttpExchange::Ending::BrokenBeforeAnswer) {
        failure = brokenBeforeAnswer;
    } else {
        failure = exchange->errorString();
    }
    if (!answered)
        reportFailure(rowOf(request.request), authenticated, callName(request.request), failure,
                      request.sentAt);
    // Only a final 2xx answer says the service took the call; any other answer is printed as
    // it came, and the call is not delivered.
    const bool taken = answered && *status >= 200 && *status <= 299;
    // This text goes to the ledger only; the answer itself has already been printed.
    if (answered && !taken)
        failure = u"The service answered with status %1."_s.arg(*status);
    // The status is kept on failure too, so a refused redirect is recorded with its 3xx.
    DeliveryOutcome outcome{request.request.attempts + request.timesSent(),
                            taken ? DeliveryState::Delivered : DeliveryState::Failed,
                            status,
                            failure,
                            {}};
    // The scheduler may replace the outcome before it is recorded. The last argument is true only
    // when no usable answer came; a refused redirect does not count as that.
    if (m_retries)
        outcome = m_retries->afterAttempt(request.request, outcome,
                                          !answered && redirect != Redirect::Refused);
    record(request.request.key, outcome);
    Q_EMIT requestFinished();
}

quint64 HttpDelivery::rowOf(const Request& request)
{
    return request.forwarded ? request.forwarded->row : RowLines::noRow;
}

void HttpDelivery::printOutcome(quint64 row, const QStringList& lines)
{
    if (m_rowLines)
        m_rowLines->printAfterRow(row, lines);
    else
        printLines(lines);
}

// Prints and emits delivered(), no more. Recording the outcome and emitting requestFinished() are
// left to the caller.
void HttpDelivery::reportFailure(quint64 row, bool authenticated, const QString& call,
                                 const QString& description, std::optional<milliseconds> sentAt)
{
    if (authenticated)
        printOutcome(row, {u"Error posting to Cloud: "_s + description});
    else
        // The plain request's line says nothing more: the next one tells which call and why.
        printOutcome(row, {u"Error posting to Cloud."_s, undeliveredLine(call, description)});
    // Without a send time the duration is 0, which is how a request that was never sent is told.
    Q_EMIT delivered(false, 0, sentAt ? (now() - *sentAt).count() : 0, description);
}

void HttpDelivery::reportLater(const Request& request, const QString& description)
{
    // After the call has returned, as for any request.
    ++m_reportsDue;
    QTimer::singleShot(0, this, [this, request, description] {
        // Lowered before the signals, so that finish(), which checks pendingCount() on
        // requestFinished(), sees this report as done. With `this` as context, the call is dropped
        // if the object goes first.
        --m_reportsDue;
        reportFailure(rowOf(request), request.authenticated, callName(request), description);
        record(request.key,
               {request.attempts, DeliveryState::Failed, std::nullopt, description, {}});
        Q_EMIT requestFinished();
    });
}

void HttpDelivery::endUnsent(const Request& request)
{
    reportFailure(rowOf(request), request.authenticated, callName(request), timedOutUnsent);
    // The attempts stay as they were, since this time the request did not go out.
    DeliveryOutcome outcome{
        request.attempts, DeliveryState::Failed, std::nullopt, timedOutUnsent, {}};
    if (m_retries)
        outcome = m_retries->afterAttempt(request, outcome, true);
    record(request.key, outcome);
    Q_EMIT requestFinished();
}

void HttpDelivery::endParked(const ParkedRun& run, const QString& description)
{
    // Each parked request gets its own lines and signal, while the ledger takes one outcome for
    // the whole run. m_ledger needs no check, as requests are parked only when there is one.
    for (qint64 i = 0; i < run.count; ++i) {
        reportFailure(RowLines::noRow, run.authenticated, parkedCallName(), description);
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
        // The ledger is updated before the signal, so a listener that reads the entry finds the
        // new outcome.
        m_ledger->update(key, outcome);
        Q_EMIT recorded(key, outcome);
    }
}

QDateTime HttpDelivery::callTime(milliseconds handedOverAt) const
{
    // The steady clock has no date, so the age is taken off the wall clock: handed over at 5000 ms
    // with now() at 65000 ms gives the current time less 60 seconds.
    return QDateTime::currentDateTimeUtc().addMSecs(-(now() - handedOverAt).count());
}

// A resend gets a fresh deadline. It waits in memory even when its host has parked requests, so it
// can go out ahead of those.
void HttpDelivery::sendAgain(DeliveryRequest request)
{
    request.handedOverAt = now();
    if (request.urlBuiltNow && m_ledger && !request.key.isEmpty())
        m_ledger->update(request.key,
                         {request.attempts, DeliveryState::Pending, std::nullopt, {}, {}},
                         request.url);
    if (const QString why = unusableUrlReason(request.url); !why.isEmpty()) {
        reportLater(request, why);
        return;
    }
    m_lines.wait(hostKey(request.url), std::move(request));
    startWaiting();
    armDeadline();
}

void HttpDelivery::stillNotForwarded(const DeliveryRequest& request, const QString& reason)
{
    // After the call has returned, as for any request.
    ++m_reportsDue;
    // The attempts made so far are kept. Nothing is printed and delivered() is not emitted, but
    // the report counts as pending until it has run.
    QTimer::singleShot(0, this, [this, request, reason] {
        --m_reportsDue;
        record(request.key,
               {request.attempts, DeliveryState::NotForwarded, std::nullopt, reason, {}});
        Q_EMIT requestFinished();
    });
}

void HttpDelivery::armDeadline()
{
    // Requests are handed over in the order of time and share one deadline, so a running timer is
    // never too late for a newer one. If the request it was set for has ended, it merely fires
    // early, and endOverdue() sets it again.
    if (m_deadlineTimer.isActive())
        return;
    std::optional<milliseconds> earliest = m_lines.oldestWaiting();
    for (const InFlight& request : std::as_const(m_inFlight)) {
        if (!earliest || request.request.handedOverAt < *earliest)
            earliest = request.request.handedOverAt;
    }
    // Handed over at 5000 ms with a deadline of 60000 ms, at 20000 ms the timer gets 45000 ms. A
    // deadline already passed gives 0, which fires on the next turn of the event loop.
    if (earliest)
        m_deadlineTimer.start(std::max(milliseconds(0), *earliest + m_deadline - now()));
}

void HttpDelivery::endOverdue()
{
    // Needed when called by hand: with the timer still active, armDeadline() at the end would do
    // nothing.
    m_deadlineTimer.stop();
    const milliseconds limit = now() - m_deadline;
    // Those never sent first, so that the slots the others free do not go to them.
    m_lines.takeOverdue(
        limit, [this](const Request& request) { endUnsent(request); },
        [this](const ParkedRun& run) { endParked(run, timedOutUnsent); });
    // Collected first, because each abort() ends in finished(), which removes from m_inFlight and
    // may add to it while it would be iterated.
    QList<HttpExchange*> late;
    for (auto request = m_inFlight.cbegin(); request != m_inFlight.cend(); ++request) {
        if (request->request.handedOverAt <= limit)
            late.append(request.key());
    }
    // Each ends in finished(), with the timeout's line.
    for (HttpExchange* exchange : late)
        exchange->abort();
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
        // With the loop as context, the connection ends with it, so later signals do not reach a
        // loop that is gone.
        connect(this, &HttpDelivery::requestFinished, &loop, [this, &loop] {
            if (pendingCount() == 0)
                loop.quit();
        });
        deadline.start(grace);
        loop.exec();
    }
    // What is left is given up below, so the deadline must not end it a second time.
    m_deadlineTimer.stop();
    const QString notSent = u"Error posting to Cloud: "_s + notSentBeforeShutdown;
    int givenUp = 0;
    // With retries on, a call still within its time is kept for the next start instead.
    const auto atTheEnd = [this](qint64 count, const QDateTime& created, bool retried,
                                 DeliveryOutcome outcome) {
        // Without retries the outcome stays as given; with them the scheduler decides what is
        // recorded, though the line is printed and counted either way.
        return m_retries ? m_retries->atTheEnd(count, created, retried, outcome) : outcome;
    };
    m_lines.takeAll(
        [&](const Request& request) {
            printOutcome(rowOf(request), {notSent});
            record(request.key, atTheEnd(1, request.created, request.retried,
                                         {request.attempts,
                                          DeliveryState::GivenUp,
                                          std::nullopt,
                                          notSentBeforeShutdown,
                                          {}}));
            ++givenUp;
        },
        [&](const ParkedRun& run) {
            // One line for each request of the run, printed directly because parked requests have
            // no row to follow.
            for (qint64 i = 0; i < run.count; ++i, ++givenUp)
                printLine(notSent);
            m_ledger->updateParked(
                run.first, run.last(),
                atTheEnd(run.count, callTime(run.handedOverAt), true,
                         {0, DeliveryState::GivenUp, std::nullopt, notSentBeforeShutdown, {}}));
        });
    for (auto request = m_inFlight.begin(); request != m_inFlight.end(); ++request, ++givenUp) {
        HttpExchange* exchange = request.key();
        // The observer goes first; otherwise abort() would call finished(), which would report the
        // request twice and change m_inFlight during this loop.
        exchange->setObserver(nullptr);
        exchange->abort();
        m_client->release(exchange);
        printOutcome(rowOf(request->request),
                     {u"Error posting to Cloud: "_s + noAnswerBeforeShutdown});
        record(request->request.key, atTheEnd(1, request->request.created, request->request.retried,
                                              {request->request.attempts + request->timesSent(),
                                               DeliveryState::GivenUp,
                                               std::nullopt,
                                               noAnswerBeforeShutdown,
                                               {}}));
        m_lines.ended(request->line);
    }
    m_inFlight.clear();
    // Two waiting, a parked run of three and one under way make 6.
    return givenUp;
}
