// SPDX-License-Identifier: MIT
#include "window/failurenotices.h"

#include "window/relaystatus.h"

using namespace Qt::StringLiterals;

FailureNotices::FailureNotices(const RelayStatus& status, std::function<Clock::time_point()> now)
    : m_status(status), m_now(std::move(now))
{
}

std::optional<FailureNotices::Notice> FailureNotices::statusChanged()
{
    const bool failing = m_status.deliveriesFailing();
    if (failing == m_toldFailing) {
        m_held = false; // back to what the desktop was told last
        return std::nullopt;
    }
    if (m_lastNoticeAt && m_now() - *m_lastNoticeAt < minimumGap) {
        m_held = true;
        return std::nullopt;
    }
    return tell(failing);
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
    const bool failing = m_status.deliveriesFailing();
    if (failing == m_toldFailing)
        return std::nullopt;
    return tell(failing);
}

FailureNotices::Notice FailureNotices::tell(bool failing)
{
    QStringList body;
    // Records not forwarded at all say more than the last delivery, which may be an old one.
    if (const std::optional<RelayStatus::Line>& notForwarding = m_status.notForwardingLine())
        body.append(notForwarding->text);
    else if (const std::optional<RelayStatus::Line> delivery = m_status.lastDelivery())
        body.append(delivery->text);
    const int failed = m_status.failedCount() - m_failedAtLastNotice;
    if (failed > 1 || (!failing && failed > 0))
        body.append(u"%1 deliveries failed since the last notice."_s.arg(failed));
    m_toldFailing = failing;
    m_lastNoticeAt = m_now();
    m_failedAtLastNotice = m_status.failedCount();
    m_held = false;
    return {failing,
            failing ? u"Calls are not reaching the web service"_s
                    : u"Calls reach the web service again"_s,
            body.join(u'\n')};
}
