// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <vector>

// What the benchmarks share: their records and their arithmetic.
using Clock = std::chrono::steady_clock;

// A distinct call record in the unit's datagram form; the sink finds `index` behind "BENCH".
inline QByteArray benchRecord(int index)
{
    return "^^<U>000001$01 I S 0000 G A1 01/01 12:00 PM 555-0100       BENCH" +
           QByteArray::number(index) + "\r\n";
}

inline double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Peak resident memory of a process in KiB, from /proc; -1 when it cannot be read.
inline long peakKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}
