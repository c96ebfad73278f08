// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

// Where the intake takes the time from for pacing its lines; tests drive a clock of their own.
using IntakeClock = std::function<std::chrono::steady_clock::time_point()>;

// Paces the lines about events that can come in floods: the first is told at once, then at most
// one line per interval, each with the number of events since the line before, so every event is
// counted in a line without a line for each.
class LinePace
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit LinePace(std::chrono::steady_clock::duration interval) : m_interval(interval) {}

    // Counts `events` at `now`; the number to tell when a line is due now.
    std::optional<quint64> count(quint64 events, TimePoint now);
    // The events not told yet, when a line about them is due now.
    std::optional<quint64> due(TimePoint now);
    // The events not told yet, whether or not a line is due (at the end).
    quint64 takeUntold();

    quint64 untold() const { return m_untold; }
    // Whether the last line is at least an interval old (or there was none).
    bool quietSince(TimePoint now) const;

private:
    std::chrono::steady_clock::duration m_interval;
    std::optional<TimePoint> m_lastLine;
    quint64 m_untold = 0;
};
