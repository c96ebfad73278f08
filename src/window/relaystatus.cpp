// SPDX-License-Identifier: MIT
#include "window/relaystatus.h"

#include "common/callcount.h"
#include "common/timetext.h"
#include "window/settingkeys.h"

#include <utility>

using namespace Qt::StringLiterals;

// Turns events of the relay into status lines, counts and flags, and emits changed() so that
// readers can fetch the new state. State is set before the signal, because directly connected
// slots read it at once. Records and deliveries are only stored with their time; lastRecord() and
// lastDelivery() format them when lines() or another reader asks. Several conditions that can end
// again pass through replace(), which stays silent when nothing changed.
int RelayStatus::secondOfDayNow()
{
    constexpr qint64 msPerMinute = 60 * 1000;
    constexpr qint64 secondsPerDay = 24 * 60 * 60;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The initial -1 forces a lookup on the first call; after that, calls within the same minute
    // reuse the offset.
    if (const qint64 minute = now / msPerMinute; minute != m_offsetMinute) {
        m_offsetSeconds = QDateTime::currentDateTime().offsetFromUtc();
        m_offsetMinute = minute;
    }
    // The remainder wraps past midnight: 23:30 UTC is 84600, an offset of 3600 gives 88200, and
    // 88200 % 86400 is 1800, or 00:30.
    return static_cast<int>((now / 1000 + m_offsetSeconds) % secondsPerDay);
}

QString RelayStatus::clockNow()
{
    return clockText(secondOfDayNow());
}

void RelayStatus::listening(quint16 port)
{
    m_listener = Line{u"Listening for caller-ID records on UDP port %1."_s.arg(port), false};
    Q_EMIT changed();
}

void RelayStatus::notListening(quint16 port, const QString& reason)
{
    m_listener =
        Line{u"Not listening on UDP port %1: %2 Another copy of cidrelay, or another "
             u"program, may be using the port; no record arrives until it is free."_s.arg(port)
                 .arg(reason.endsWith(u'.') ? reason : reason + u'.'),
             true};
    Q_EMIT changed();
}

void RelayStatus::recordReceived(const QString& recordText)
{
    ++m_received;
    // Overwrites a record not yet read, so a burst costs no formatting. The time is taken here, as
    // the line may be built much later.
    m_recordSeen = RecordSeen{secondOfDayNow(), recordText};
    Q_EMIT changed();
}

const std::optional<RelayStatus::Line>& RelayStatus::lastRecord() const
{
    // Taking the value out leaves the member empty, so a record is formatted at most once and
    // later calls return the stored line. simplified() turns line breaks and runs of spaces into
    // single spaces, which keeps the record on one line.
    if (const std::optional<RecordSeen> seen = std::exchange(m_recordSeen, std::nullopt))
        m_lastRecord = Line{
            u"Last record at %1: %2"_s.arg(clockText(seen->secondOfDay), seen->text.simplified()),
            false};
    return m_lastRecord;
}

void RelayStatus::delivered(const Delivery& delivery)
{
    // A status of 500 counts as forwarded and still sets the warning below; only a missing answer
    // raises the failed count.
    if (delivery.answered)
        ++m_forwarded;
    else
        ++m_failed;
    // An error status is an answer, but hardly the one wanted.
    m_lastDeliveryWarns = !delivery.answered || delivery.httpStatus >= 400;
    m_deliverySeen = DeliverySeen{secondOfDayNow(), delivery};
    Q_EMIT changed();
}

const std::optional<RelayStatus::Line>& RelayStatus::lastDelivery() const
{
    // With nothing new since the last call, the line already built is returned.
    // m_lastDeliveryWarns belongs to the same delivery, since delivered() sets both together.
    const std::optional<DeliverySeen> seen = std::exchange(m_deliverySeen, std::nullopt);
    if (!seen)
        return m_lastDelivery;
    const QString at = clockText(seen->secondOfDay);
    const Delivery& delivery = seen->delivery;
    if (delivery.answered)
        m_lastDelivery = Line{u"Last delivery at %1: status %2 in %3 ms."_s.arg(at)
                                  .arg(delivery.httpStatus)
                                  .arg(delivery.took.count()),
                              m_lastDeliveryWarns};
    else
        m_lastDelivery = Line{u"Last delivery at %1 failed: %2"_s.arg(at, delivery.failure),
                              m_lastDeliveryWarns};
    return m_lastDelivery;
}

void RelayStatus::callLogFailed(const QString& reason)
{
    m_callLog = Line{u"Call log failure at %1: %2"_s.arg(clockNow(), reason), true};
    Q_EMIT changed();
}

void RelayStatus::deliveryLedgerFailed(const QString& reason)
{
    if (reason.isEmpty())
        m_deliveryLedger.reset();
    else
        m_deliveryLedger = Line{u"Delivery ledger failure at %1: %2; deliveries go on, their "
                                u"entries wait in memory."_s.arg(clockNow(), reason),
                                true};
    Q_EMIT changed();
}

void RelayStatus::callLogBacklog(qsizetype waiting, qsizetype writtenAfterWaiting)
{
    const auto records = [](qsizetype count) {
        return count == 1 ? u"1 record"_s : u"%1 records"_s.arg(count);
    };
    // A backlog of 0 replaces the warning with a plain line, which stays until the next call.
    if (waiting > 0)
        m_callLogBacklog = Line{u"%1 waiting for the call log; written in their order as soon as "
                                u"it takes them."_s.arg(records(waiting)),
                                true};
    else
        m_callLogBacklog = Line{u"At %1 the call log took the %2 that waited."_s.arg(
                                    clockNow(), records(writtenAfterWaiting)),
                                false};
    Q_EMIT changed();
}

void RelayStatus::note(const QString& text, bool warning)
{
    if (text.isEmpty())
        m_note.reset();
    else
        m_note = Line{text, warning};
    Q_EMIT changed();
}

void RelayStatus::passwordSaved(bool ok, const QString& error)
{
    const QString at = clockNow();
    m_password =
        ok ? Line{u"Password saved in the credential store at %1."_s.arg(at), false}
           : Line{u"The password could not be saved in the credential store at %1: %2"_s.arg(at,
                                                                                             error),
                  true};
    Q_EMIT changed();
}

void RelayStatus::credentialsInTheClear(const QString& host)
{
    std::optional<Line> line;
    // A null host takes the line away; an empty but non-null one would still show it.
    if (!host.isNull())
        line = Line{u"The user name and password go to %1 unencrypted (http:); use an https: URL "
                    u"if the service offers one."_s.arg(host),
                    true};
    replace(m_credentials, line);
}

void RelayStatus::kernelDropped(quint64 total)
{
    m_kernelDrops = Line{u"Datagrams dropped by the kernel since start: %1 (the UDP receive "
                         u"buffer was full)."_s.arg(total),
                         true};
    Q_EMIT changed();
}

void RelayStatus::sendersRefused(quint64 total, const QString& lastSender)
{
    // A refused datagram may have been a call from a unit whose address changed.
    m_refusedSenders = Line{
        u"Datagrams refused since start: %1, the last from %2 at %3 (not in %4)."_s.arg(total).arg(
            lastSender, clockNow(), allowedSendersSetting.key.toString()),
        true};
    Q_EMIT changed();
}

void RelayStatus::senderListProblem(const QString& problem)
{
    replace(m_senderList, warningOrNone(problem));
}

bool RelayStatus::notForwarding(const QString& reason)
{
    // Records are forwarded again: those that were not are no longer the news.
    if (reason.isEmpty() && m_notForwarding)
        m_recordsNotForwarded = false;
    // The flag above falls first because replace() emits changed(), and a slot that asks for the
    // current cause must not find it still set. The same reason given again returns false without
    // a signal.
    return replace(m_notForwarding,
                   warningOrNone(reason.isEmpty() ? reason : notForwardingText(reason)));
}

void RelayStatus::cannotForward(const QString& reason)
{
    // Leaves m_recordsNotForwarded alone; notForwardingLine() shows this reason only while
    // notForwarding() has set none.
    replace(m_cannotForward, warningOrNone(reason.isEmpty() ? reason : notForwardingText(reason)));
}

std::optional<RelayStatus::Line> RelayStatus::warningOrNone(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return Line{text, true};
}

bool RelayStatus::replace(std::optional<Line>& line, std::optional<Line> next)
{
    // Text and warning are both compared, and two empty values count as equal.
    if (next == line)
        return false;
    line = std::move(next);
    Q_EMIT changed();
    return true;
}

void RelayStatus::recordNotForwarded()
{
    // The count keeps growing, while the flag holds until notForwarding() takes back a reason it
    // had set.
    ++m_notForwarded;
    m_recordsNotForwarded = true;
    Q_EMIT changed();
}

QString RelayStatus::notForwardingText(const QString& reason)
{
    // A reason without a final full stop gets one, and a reason that ends in one gets no second.
    return u"Records are not forwarded: %1"_s.arg(reason.endsWith(u'.') ? reason : reason + u'.');
}

QString RelayStatus::counts() const
{
    return u"Since start: %1 received, %2 forwarded, %3 failed, %4 not forwarded."_s.arg(m_received)
        .arg(m_forwarded)
        .arg(m_failed)
        .arg(m_notForwarded);
}

void RelayStatus::callsNotDelivered(qint64 count)
{
    if (count == m_notDeliveredCount)
        return;
    m_notDeliveredCount = count;
    Q_EMIT changed();
}

QList<RelayStatus::Line> RelayStatus::lines() const
{
    QList<Line> result;
    std::optional<Line> notDelivered;
    if (m_notDeliveredCount > 0)
        notDelivered = Line{callCount(m_notDeliveredCount) + u" not delivered"_s, true};
    // lastRecord() and lastDelivery() format what is pending here. The order of this list is the
    // order shown, and empty entries leave no gap.
    for (const std::optional<Line>& line :
         {m_listener, lastRecord(), notForwardingLine(), lastDelivery(), notDelivered, m_callLog,
          m_callLogBacklog})
        if (line)
            result.append(*line);
    if (m_deliveryLedger)
        result.append(*m_deliveryLedger);
    for (const std::optional<Line>& line : {m_senderList, m_refusedSenders, m_kernelDrops})
        if (line)
            result.append(*line);
    // Added without a condition, so the result holds at least this line.
    result.append({counts(), false});
    for (const std::optional<Line>& line : {m_credentials, m_password, m_note})
        if (line)
            result.append(*line);
    return result;
}
