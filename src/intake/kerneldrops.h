// SPDX-License-Identifier: MIT
#pragma once

#include "intake/linepace.h"

#include <QtGlobal>

#include <functional>
#include <optional>

// The datagrams the kernel dropped for the intake's socket before they could be read, mostly
// because its receive buffer was full: counted from the socket's own drop counter, and told in
// at most one line a second while drops happen. Where the system keeps no such counter (it is
// Linux's), nothing is counted.
class KernelDrops
{
public:
    // The socket's drop counter as the kernel keeps it (32 bits, wrapping); nothing when it
    // cannot be read.
    using Counter = std::function<std::optional<quint32>()>;
    static constexpr std::chrono::seconds lineInterval{1};

    // The drop counter of the socket `descriptor`; none where the system keeps none.
    static Counter counterOf(qintptr descriptor);

    // Counts from the counter's present value on; says in one line when it cannot be read.
    explicit KernelDrops(Counter counter);

    // Reads the counter and tells the drops when a line is due; true when there were new ones.
    bool check(LinePace::TimePoint now);
    // Tells the drops held back, once their line is due.
    void tellDue(LinePace::TimePoint now);
    // Tells the drops held back, due or not (at the end).
    void tellUntold();
    bool holdsUntold() const { return m_pace.untold() > 0; }

    // Datagrams dropped since counting began.
    quint64 total() const { return m_total; }

private:
    void tell(quint64 dropped) const;

    Counter m_counter;
    std::optional<quint32> m_lastCount;
    quint64 m_total = 0;
    LinePace m_pace{lineInterval};
};
