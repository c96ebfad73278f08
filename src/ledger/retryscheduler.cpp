// SPDX-License-Identifier: MIT
#include "ledger/retryscheduler.h"

#include "common/callcount.h"
#include "common/console.h"
#include "ledger/deliveryledger.h"

using namespace Qt::StringLiterals;

namespace {

// Never asleep longer than this, so that a clock set forward is noticed.
constexpr std::chrono::minutes longestSleep{1};
// How soon to look again when there is no room for what is due.
constexpr std::chrono::seconds whileFull{1};

// Retries are kept in UTC; the console shows local time.
QString clockTime(const QDateTime& time)
{
    return time.toLocalTime().toString(u"HH:mm:ss"_s);
}

} // namespace

RetryScheduler::RetryScheduler(DeliveryLedger* ledger,
                               std::function<void(DeliveryRequest)> sendAgain,
                               std::function<qsizetype()> room, QObject* parent)
    : QObject(parent), m_ledger(ledger), m_sendAgain(std::move(sendAgain)), m_room(std::move(room)),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    m_timer.setSingleShot(true);
    // m_wakeAt is cleared first. Otherwise the time just reached would count as an earlier wake-up
    // in wakeAt(), and the timer would not be started again.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_wakeAt = QDateTime();
        sendDue();
    });
    // Without a ledger isOn() stays false and sendDue() returns at once, so the timer is never
    // started.
    if (!m_ledger)
        return;
    // The ledger answers on its own thread; these run on this one.
    connect(m_ledger, &DeliveryLedger::retriesTaken, this, &RetryScheduler::retriesTaken);
    connect(m_ledger, &DeliveryLedger::pickedUp, this, [](int count) {
        printLine(
            u"%1 not delivered by an earlier run will be tried again."_s.arg(callCount(count)));
    });
    connect(m_ledger, &DeliveryLedger::waitingGivenUp, this, [](int count) {
        if (count > 0)
            printLine(u"Retries are off: %1 that waited to be tried again given up."_s.arg(
                callCount(count)));
    });
}

// A negative time counts as 0, which is off.
void RetryScheduler::setRetryFor(std::chrono::minutes retryFor)
{
    m_retryFor = std::max(retryFor, std::chrono::minutes(0));
}

void RetryScheduler::setCredentials(std::function<CurrentCredentials()> credentials)
{
    m_credentials = std::move(credentials);
}

// The first failure takes waits[0], 2 s, and the third waits[2], 15 s. The seventh is clamped to
// the fifth and waits 60 s; 0 or less counts as the first.
std::chrono::seconds RetryScheduler::waitAfter(int failures)
{
    return waits.at(std::clamp(failures, 1, int(waits.size())) - 1);
}

bool RetryScheduler::isTransientStatus(int status)
{
    return status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599);
}

// The limit itself still counts: with 10 minutes, a call of 12:00:00 is within its time at
// 12:10:00 but not a second later. An invalid `created` is never within it.
bool RetryScheduler::withinTime(const QDateTime& created, const QDateTime& at) const
{
    return created.isValid() && at <= created.addSecs(std::chrono::seconds(m_retryFor).count());
}

// When there is an answer, its status overrides `transient`, so a 404 ends the attempts even if
// the caller passed true. outcome.attempts already includes this attempt and picks the wait.
DeliveryOutcome RetryScheduler::afterAttempt(const DeliveryRequest& request,
                                             DeliveryOutcome outcome, bool transient)
{
    if (outcome.state == DeliveryState::Delivered)
        return outcome;
    // An answer that is no delivery may pass only when it says "not now".
    if (outcome.lastStatus)
        transient = isTransientStatus(*outcome.lastStatus);
    if (!transient || !request.retried || !isOn())
        return outcome;
    return schedule(1, request.created, outcome.attempts, outcome, request.url.host());
}

// These calls count as failed once, so the wait is 2 s. No host is passed on, so the printed line
// gives their number instead.
DeliveryOutcome RetryScheduler::afterUnsent(qint64 count, const QDateTime& created,
                                            DeliveryOutcome outcome)
{
    if (!isOn())
        return outcome;
    return schedule(count, created, 1, outcome, QString());
}

// Gives up as soon as the next attempt would come too late, not when it is due. With 1 minute and
// attempts that fail at once, a call of 12:00:00 is tried again at :02, :07, :22 and :52; the
// fifth failure would be due at 12:01:52, past 12:01:00, so it is given up at :52.
DeliveryOutcome RetryScheduler::schedule(qint64 count, const QDateTime& created, int failures,
                                         DeliveryOutcome outcome, const QString& what)
{
    const QDateTime due = now().addSecs(waitAfter(failures).count());
    const bool one = count == 1 && !what.isEmpty();
    const QString subject =
        one ? u"the call to %1"_s.arg(what) : u"%1 not delivered"_s.arg(callCount(count));
    if (!withinTime(created, due)) {
        outcome.state = DeliveryState::GivenUp;
        printLine(u"Gave up on %1 after %2 minutes without delivery: %3"_s.arg(
            subject, QString::number(m_retryFor.count()), outcome.lastError));
        return outcome;
    }
    outcome.state = DeliveryState::Pending;
    outcome.retryAt = due;
    printLine(u"%1 will be tried again at %2 (in %3 s)."_s.arg(
        one ? u"The call to %1"_s.arg(what) : subject, clockTime(due),
        QString::number(waitAfter(failures).count())));
    // After stop() the retry is still returned as pending with its time, but no timer is set for
    // it.
    if (!m_finished)
        wakeAt(due);
    return outcome;
}

// The retry is due now instead of after a wait, so it is ready when the next start looks for due
// retries. The count serves only the line that finish() prints.
DeliveryOutcome RetryScheduler::atTheEnd(qint64 count, const QDateTime& created, bool retried,
                                         DeliveryOutcome outcome)
{
    if (!retried || !isOn() || !withinTime(created, now()))
        return outcome;
    m_keptForNextStart += count;
    outcome.state = DeliveryState::Pending;
    outcome.retryAt = now();
    return outcome;
}

DeliveryRequest RetryScheduler::requestFor(const DeliveryEntry& entry) const
{
    DeliveryRequest request;
    request.key = entry.key;
    request.url = QUrl::fromEncoded(entry.url.toUtf8());
    request.authenticated = entry.kind == DeliveryKind::AuthenticatedGet;
    request.attempts = entry.outcome.attempts;
    request.created = entry.created;
    // An entry without a record gets this one attempt and no further retry.
    request.retried = !entry.record.isEmpty() && isOn();
    // Sent once more, by a retry or a resend: the service may have the call already, and the key
    // lets it drop the repeat.
    request.sendsKey = true;
    request.call = recordName(entry.record);
    const CurrentCredentials credentials = m_credentials ? m_credentials() : CurrentCredentials();
    // An entry with no URL but with its call was never built into a request. Its stored kind is
    // replaced too, so this must come before the Authorization value is made.
    if (entry.url.isEmpty() && entry.call) {
        // Built now, as a call that comes now would be; the template carries its own password.
        request.forwarded = std::make_shared<const ForwardedCall>(*entry.call);
        request.urlTemplate = credentials.urlTemplate;
        request.urlSource = credentials.urlSource;
        request.authenticated = credentials.authenticated;
    }
    if (request.authenticated)
        request.authorization =
            "Basic " + (credentials.user + u':' + credentials.password).toUtf8().toBase64();
    // The ledger keeps no password; one in the URL in use goes to the same service and user.
    const QUrl inUse(credentials.urlTemplate.section(u'?', 0, 0));
    // Scheme, host, port and user must all match before the password is added, so that it does not
    // go to another service or user after the configuration has changed.
    if (!request.url.isEmpty() && !inUse.password().isEmpty() &&
        inUse.scheme() == request.url.scheme() && inUse.host() == request.url.host() &&
        inUse.port() == request.url.port() && inUse.userName() == request.url.userName())
        request.url.setPassword(inUse.password());
    return request;
}

// The limit is `now` minus the retry time: at 12:00 with 30 minutes, calls from 11:30 on are
// picked up. That is asked for before sendDue(), so that the retries it makes can be in the first
// batch.
void RetryScheduler::pickUp()
{
    if (!m_ledger)
        return;
    if (!isOn()) {
        m_ledger->giveUpWaitingRetries(u"Retries are off."_s);
        return;
    }
    m_ledger->pickUpInterrupted(now().addSecs(-std::chrono::seconds(m_retryFor).count()));
    sendDue();
}

// One batch is under way at a time: m_taking is set here and cleared in retriesTaken(). Without
// it, a second batch could claim room that the first has not filled yet.
void RetryScheduler::sendDue()
{
    if (!m_ledger || m_finished)
        return;
    if (m_taking) {
        // What became due meanwhile may have been written after the ledger looked.
        wakeAt(now().addSecs(whileFull.count()));
        return;
    }
    // Room for 250 asks for 100, room for 30 asks for 30, and no room looks again in a second.
    // Without m_room the full 100 are asked for.
    const qsizetype room = std::min<qsizetype>(m_room ? m_room() : takenAtOnce, takenAtOnce);
    if (room <= 0) {
        wakeAt(now().addSecs(whileFull.count()));
        return;
    }
    m_taking = true;
    m_ledger->takeDueRetries(now(), int(room));
}

void RetryScheduler::retriesTaken(const DeliveryEntries& entries, const QDateTime& next)
{
    m_taking = false;
    if (m_finished)
        return;
    for (const DeliveryEntry& entry : entries) {
        // Retries turned off meanwhile: what was due goes out once more, as one attempt.
        m_sendAgain(requestFor(entry));
    }
    // When more was due than there was room for, `next` may already be past. wakeAt() then sets a
    // wait of 0, and sendDue() asks for the room anew.
    if (next.isValid())
        wakeAt(next);
}

// A single timer serves the earliest time asked for; a later one is dropped, since retriesTaken()
// brings the next time from the ledger. The wait is kept between 0 and 60,000 ms: for a retry due
// in 5 minutes the timer fires after 1, finds nothing due and is set again.
void RetryScheduler::wakeAt(const QDateTime& due)
{
    if (m_wakeAt.isValid() && m_wakeAt <= due)
        return;
    m_wakeAt = due;
    const qint64 wait =
        std::clamp<qint64>(now().msecsTo(due), 0, std::chrono::milliseconds(longestSleep).count());
    m_timer.start(std::chrono::milliseconds(wait));
}

// The flag is needed besides stopping the timer: an answer of the ledger may still arrive, and
// schedule() may still be called, and neither may start the timer again.
void RetryScheduler::stop()
{
    m_finished = true;
    m_timer.stop();
}

// Counts only the calls that atTheEnd() kept; retries that were already waiting in the ledger are
// not in the number.
void RetryScheduler::finish(bool ledgerKeptEverything)
{
    stop();
    if (m_keptForNextStart == 0)
        return;
    if (ledgerKeptEverything)
        printLine(u"%1 not delivered yet will be tried again at the next start."_s.arg(
            callCount(m_keptForNextStart)));
    else
        printLine(u"%1 not delivered yet were to be tried again at the next start, but the "
                  u"delivery ledger could not keep them all (see the line above)."_s.arg(
                      callCount(m_keptForNextStart)));
}

// " 30 " gives 30 minutes and a blank text 0. "-5", "1.5" and a number too large for int give
// nothing, so a caller can tell a wrong value from retries turned off.
std::optional<std::chrono::minutes> RetryScheduler::retryForFrom(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::chrono::minutes(0);
    bool whole = false;
    const int minutes = trimmed.toInt(&whole);
    if (!whole || minutes < 0)
        return std::nullopt;
    return std::chrono::minutes(minutes);
}
