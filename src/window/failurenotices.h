// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class RelayStatus;

// What the desktop is told about deliveries: one notice when they start failing and one when
// they work again, at most one a minute. A change within the minute waits for its end and is
// then told as it stands, with the failures collected meanwhile; a change that is undone
// within the minute is not told at all.
class FailureNotices
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds minimumGap{60};

    struct Notice
    {
        bool failing = false;
        QString summary;
        QString body;
    };

    explicit FailureNotices(const RelayStatus& status,
                            std::function<Clock::time_point()> now = &Clock::now);

    // The status changed: the notice to show now, if any.
    std::optional<Notice> statusChanged();
    // When a notice held back for the minimum gap is due; nothing while none is held.
    std::optional<Clock::time_point> heldUntil() const;
    // The held notice once it is due, as things stand then.
    std::optional<Notice> takeDue();

private:
    Notice tell(bool failing);

    const RelayStatus& m_status;
    std::function<Clock::time_point()> m_now;
    // What the last notice said; before the first, deliveries are taken to work.
    bool m_toldFailing = false;
    std::optional<Clock::time_point> m_lastNoticeAt;
    int m_failedAtLastNotice = 0;
    bool m_held = false;
};
