// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <chrono>

// How long a writer (the call log, the delivery ledger) gathers what comes before it writes it
// in one transaction: `shortest` at a shop's pace; while a flood keeps coming, twice as long
// after each batch that gathered more than one, up to `longest`. A flood then costs fewer,
// larger transactions, and a lone change waits no longer than before.
class BatchWindow
{
public:
    BatchWindow(std::chrono::milliseconds shortest, std::chrono::milliseconds longest)
        : m_shortest(shortest), m_longest(std::max(longest, shortest)), m_length(shortest)
    {
    }

    std::chrono::milliseconds length() const { return m_length; }
    // After a batch: whether it gathered more than one.
    void gathered(bool more) { m_length = more ? std::min(2 * m_length, m_longest) : m_shortest; }

private:
    std::chrono::milliseconds m_shortest;
    std::chrono::milliseconds m_longest;
    std::chrono::milliseconds m_length;
};
