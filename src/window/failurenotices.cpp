// SPDX-License-Identifier: MIT
#include "window/failurenotices.h"

#include "window/relaystatus.h"

#include <QStringList>

using namespace Qt::StringLiterals;

// Compares the cause of lost calls, as RelayStatus gives it, with the last one told and builds a
// notice when they differ. The caller runs statusChanged() after a change; when that holds a
// notice back, heldUntil() gives the time from which takeDue() can deliver it. Both go through
// tell(), which records what was told and starts the next gap. The status is kept by reference and
// must outlive this object.
FailureNotices::FailureNotices(const RelayStatus& status, std::function<Clock::time_point()> now)
    : m_status(status), m_now(std::move(now))
{
}

FailureNotices::Cause FailureNotices::currentCause() const
{
    // Records not forwarded at all say more than the last delivery, which may be an old one.
    if (m_status.recordsNotForwarded()) {
        const std::optional<RelayStatus::Line>& line = m_status.notForwardingLine();
        return {Cause::Kind::NotForwarded, line ? line->text : QString()};
    }
    if (m_status.lastDeliveryFailed())
        return {Cause::Kind::NotReached, {}};
    return {};
}

std::optional<FailureNotices::Notice> FailureNotices::statusChanged()
{
    const Cause cause = currentCause();
    if (cause == m_told) {
        m_held = false; // back to what the desktop was told last
        return std::nullopt;
    }
    // With a notice at 0 s, a change at 20 s is held and due at 60 s. The very first notice has no
    // gap to wait for.
    if (m_lastNoticeAt && m_now() - *m_lastNoticeAt < minimumGap) {
        m_held = true;
        return std::nullopt;
    }
    return tell(cause);
}

std::optional<FailureNotices::Clock::time_point> FailureNotices::heldUntil() const
{
    if (!m_held || !m_lastNoticeAt)
        return std::nullopt;
    return *m_lastNoticeAt + minimumGap;
}

std::optional<FailureNotices::Notice> FailureNotices::takeDue()
{
    const std::optional<Clock::time_point> due = heldUntil();
    if (!due || m_now() < *due)
        return std::nullopt;
    m_held = false;
    // The cause is read afresh, since it may have changed again while the notice was held.
    const Cause cause = currentCause();
    if (cause == m_told)
        return std::nullopt;
    return tell(cause);
}

FailureNotices::Notice FailureNotices::tell(const Cause& cause)
{
    using Kind = Cause::Kind;
    // Which cause the notice is about: the current one, or the one that ended.
    const Kind about = cause.kind == Kind::None ? m_told.kind : cause.kind;
    QStringList body;
    QString summary;
    if (about == Kind::NotForwarded) {
        summary = cause.kind == Kind::None ? u"Calls are forwarded again"_s
                                           : u"Calls are not forwarded to the web service"_s;
        if (cause.kind != Kind::None)
            body.append(cause.reason.isEmpty() ? u"Records are not forwarded."_s : cause.reason);
        else
            body.append(m_status.counts());
    } else {
        summary = cause.kind == Kind::None ? u"Calls reach the web service again"_s
                                           : u"Calls are not reaching the web service"_s;
        if (const std::optional<RelayStatus::Line> delivery = m_status.lastDelivery())
            body.append(delivery->text);
        // With 3 failures at the last notice and 5 now, this is 2. A single failure is mentioned
        // only on recovery, when the delivery line above no longer shows one.
        const int failed = m_status.failedCount() - m_failedAtLastNotice;
        if (failed > 1 || (cause.kind == Kind::None && failed > 0))
            body.append(u"%1 deliveries failed since the last notice."_s.arg(failed));
    }
    // These change only now: the text above needed the old cause and the old count.
    m_told = cause;
    m_lastNoticeAt = m_now();
    m_failedAtLastNotice = m_status.failedCount();
    m_held = false;
    return {cause.kind != Kind::None, summary, body.join(u'\n')};
}
