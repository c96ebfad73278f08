// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

// When writes that a file did not take (records for the call log, changes to the delivery
// ledger) are tried again: `first` after each of the first few failures, then twice as long
// after each further one, never longer than `longest`. A fault that passes quickly (a lock, a
// moment of a full disk) costs seconds; one that lasts costs an attempt every `longest`.
class RetrySchedule
{
public:
    // Failures in a row that are each tried again after `first`.
    static constexpr int steadyTries = 5;

    explicit RetrySchedule(std::chrono::milliseconds first = std::chrono::seconds(2),
                           std::chrono::milliseconds longest = std::chrono::seconds(30))
        : m_first(first), m_longest(longest)
    {
    }

    // The wait before the next try after `failures` failures in a row (1 after the first).
    std::chrono::milliseconds after(int failures) const;

private:
    std::chrono::milliseconds m_first;
    std::chrono::milliseconds m_longest;
};
