// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class RelayStatus;

// What the desktop is told about calls that do not reach the web service: a notice when a cause
// begins (records not forwarded, or deliveries failing), one when it changes, and one when
// calls get through again; at most one a minute. Each notice's title and body come from the
// cause it tells. A change within the minute waits for its end and is then told as things
// stand, with the failures collected meanwhile; a change undone within the minute is not told.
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
    // Why calls are lost now, as the status stands.
    struct Cause
    {
        enum class Kind { None, NotForwarded, NotReached };
        Kind kind = Kind::None;
        // Why records are not forwarded; a new reason is a new cause.
        QString reason;

        friend bool operator==(const Cause&, const Cause&) = default;
    };

    Cause currentCause() const;
    Notice tell(const Cause& cause);

    const RelayStatus& m_status;
    std::function<Clock::time_point()> m_now;
    // What the last notice told; before the first, calls are taken to get through.
    Cause m_told;
    std::optional<Clock::time_point> m_lastNoticeAt;
    int m_failedAtLastNotice = 0;
    bool m_held = false;
};
