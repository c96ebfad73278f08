// SPDX-License-Identifier: MIT
#include "common/retryschedule.h"

#include <algorithm>

// Doubles the wait for each failure past steadyTries: by default 5 failures give 2 s, 7 give 8 s,
// 9 give 30 s.
std::chrono::milliseconds RetrySchedule::after(int failures) const
{
    std::chrono::milliseconds wait = m_first;
    for (int failure = steadyTries + 1; failure <= failures && wait < m_longest; ++failure)
        wait *= 2;
    return std::min(wait, m_longest);
}
