// SPDX-License-Identifier: MIT
#pragma once

#include "benchservice.h"
#include "benchsink.h"
#include "timings.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QUdpSocket>

#include <map>
#include <thread>
#include <vector>

// What the benchmarks that run relays as processes share: records sent to a relay's UDP port,
// the requests they became at the sink, and the CPU time the relay spent on them.

// After the last request of a run: its answer is read and its outcome written.
constexpr std::chrono::milliseconds settle{500};
// A run ends when no request arrived for this long.
constexpr std::chrono::seconds quietLimit{10};

// The CPU time of a process: per thread from the scheduler, in nanoseconds, and in all from
// the process's own count, in clock ticks, which keeps the time of threads that ended.
struct CpuReading
{
    std::map<QString, qint64> threadNs;
    double processMs = 0;
};

inline CpuReading readCpu(qint64 pid)
{
    CpuReading reading;
    const QString process = QStringLiteral("/proc/%1").arg(pid);
    const QStringList tasks =
        QDir(process + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile schedstat(process + QStringLiteral("/task/") + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            reading.threadNs[task] = schedstat.readAll().split(' ').value(0).toLongLong();
    }
    if (const double seconds = cpuSeconds(pid); seconds >= 0)
        reading.processMs = seconds * 1000.0;
    return reading;
}

// Milliseconds of CPU between two readings: to the nanosecond from the threads, unless a thread
// ended in between; then to the clock tick from the process's count.
inline double cpuMsBetween(const CpuReading& before, const CpuReading& after)
{
    for (const auto& [thread, used] : before.threadNs) {
        if (!after.threadNs.contains(thread))
            return after.processMs - before.processMs;
    }
    qint64 nanoseconds = 0;
    for (const auto& [thread, used] : after.threadNs) {
        const auto earlier = before.threadNs.find(thread);
        nanoseconds += used - (earlier == before.threadNs.end() ? 0 : earlier->second);
    }
    return static_cast<double>(nanoseconds) / 1e6;
}

// Milliseconds of CPU of the main thread (whose id is the process's) between two readings.
inline double mainThreadMsBetween(qint64 pid, const CpuReading& before, const CpuReading& after)
{
    const QString main = QString::number(pid);
    const auto at = [&main](const CpuReading& reading) {
        const auto found = reading.threadNs.find(main);
        return found == reading.threadNs.end() ? qint64(0) : found->second;
    };
    return static_cast<double>(at(after) - at(before)) / 1e6;
}

struct RunFigures
{
    double cpuMs = 0;
    double mainThreadMs = 0;
    std::vector<double> latencies;
    double drainMs = 0;
    int lost = 0;
};

// Sends records `first` to `first + count - 1` to the relay `pid` on UDP `port` of loopback at
// `rate` per second (0: back to back) and waits until their requests arrived at the sink, or
// none did for quietLimit.
inline RunFigures runRecords(qint64 pid, quint16 port, const BenchSink& sink, int first, int count,
                             double rate)
{
    std::vector<Clock::time_point> sentAt(static_cast<size_t>(count));
    QUdpSocket unit;
    const int before = sink.requests();
    const CpuReading cpuBefore = readCpu(pid);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (rate > 0)
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(i / rate)));
        sentAt[static_cast<size_t>(i)] = Clock::now();
        unit.writeDatagram(benchRecord(first + i), QHostAddress::LocalHost, port);
    }
    int seen = sink.requests();
    auto lastProgress = Clock::now();
    while (seen - before < count && Clock::now() - lastProgress < quietLimit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (sink.requests() != seen) {
            seen = sink.requests();
            lastProgress = Clock::now();
        }
    }
    std::this_thread::sleep_for(settle);
    RunFigures figures;
    const CpuReading cpuAfter = readCpu(pid);
    figures.cpuMs = cpuMsBetween(cpuBefore, cpuAfter);
    figures.mainThreadMs = mainThreadMsBetween(pid, cpuBefore, cpuAfter);
    Clock::time_point last = start;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point arrived = sink.arrivedAt(first + i);
        if (arrived == Clock::time_point()) {
            ++figures.lost;
            continue;
        }
        figures.latencies.push_back(milliseconds(arrived - sentAt[static_cast<size_t>(i)]));
        last = std::max(last, arrived);
    }
    figures.drainMs = milliseconds(last - sentAt.front());
    return figures;
}

// Of an even count, the mean of the middle two.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median, and the lowest and highest in brackets when there is more than one.
inline QString withSpread(const std::vector<double>& values, const char* format)
{
    QString text = QString::asprintf(format, median(values));
    if (values.size() > 1)
        text += QStringLiteral(" [%1-%2]")
                    .arg(QString::asprintf(format, percentile(values, 0)),
                         QString::asprintf(format, percentile(values, 1)));
    return text;
}

inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}
