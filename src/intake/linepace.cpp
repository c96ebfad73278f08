// SPDX-License-Identifier: MIT
#include "intake/linepace.h"

// Sums events until a line is due, then hands out the sum and starts again from zero.
std::optional<quint64> LinePace::count(quint64 events, TimePoint now)
{
    m_untold += events;
    return due(now);
}

std::optional<quint64> LinePace::due(TimePoint now)
{
    if (m_untold == 0 || !quietSince(now))
        return std::nullopt;
    m_lastLine = now;
    return takeUntold();
}

// Leaves m_lastLine unchanged, so taking the sum this way does not postpone the next line.
quint64 LinePace::takeUntold()
{
    return std::exchange(m_untold, 0);
}

bool LinePace::quietSince(TimePoint now) const
{
    return !m_lastLine || now - *m_lastLine >= m_interval;
}
