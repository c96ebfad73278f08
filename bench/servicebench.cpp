// SPDX-License-Identifier: MIT
// Service benchmark: starts cidrelayd as a real process (no display, no session bus, an empty
// call log in a temporary home) and measures the time from start to listening, its idle CPU
// time and peak memory, the latency from datagram to request at a steady rate and for a burst
// (the sink, an HTTP server on loopback, answers each request in one write), and the time from
// SIGTERM to exit.
//
//   servicebench [--count N] [--rate RECORDS_PER_SECOND] [--idle SECONDS]
#include "benchservice.h"
#include "benchsink.h"
#include "testenvironment.h"
#include "timings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    TestEnvironment environment;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"count"_s, u"Records of each run."_s, u"N"_s, u"1000"_s});
    parser.addOption({u"rate"_s, u"Records per second of the steady run."_s, u"R"_s, u"100"_s});
    parser.addOption({u"idle"_s, u"Seconds of idling measured."_s, u"S"_s, u"5"_s});
    parser.process(app);
    const int count = parser.value(u"count"_s).toInt();
    const double rate = parser.value(u"rate"_s).toDouble();
    const int idleSeconds = parser.value(u"idle"_s).toInt();

    BenchSink sink(2 * count);

    BenchService relay(sink.baseUrl());
    QProcess& service = relay.process();
    const quint16 port = relay.port();
    QByteArray output;
    const auto started = Clock::now();
    relay.start();
    while (!output.contains("Listening for caller-ID records")) {
        if (!service.waitForReadyRead(10000))
            return 1;
        output += service.readAllStandardOutput();
    }
    const auto listening = Clock::now();
    const qint64 pid = service.processId();

    const double cpuBefore = cpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double idleCpu = cpuSeconds(pid) - cpuBefore;
    const long idlePeak = processStatusKiB(pid, "VmHWM");

    // A run of `count` records from `first` on; returns the latencies.
    std::vector<Clock::time_point> sentAt(static_cast<size_t>(2 * count));
    const auto run = [&](int first, double perSecond) {
        QUdpSocket socket;
        const auto start = Clock::now();
        for (int i = first; i < first + count; ++i) {
            if (perSecond > 0)
                std::this_thread::sleep_until(
                    start + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>((i - first) / perSecond)));
            sentAt[static_cast<size_t>(i)] = Clock::now();
            socket.writeDatagram(benchRecord(i), QHostAddress::LocalHost, port);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (sink.requests() < first + count && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<double> latencies;
        for (int i = first; i < first + count; ++i) {
            if (sink.arrivedAt(i) != Clock::time_point())
                latencies.push_back(
                    milliseconds(sink.arrivedAt(i) - sentAt[static_cast<size_t>(i)]));
        }
        return latencies;
    };
    const auto report = [](const char* name, const std::vector<double>& latencies, int sent) {
        std::printf("%s: %zu of %d forwarded; latency median %.2f, p99 %.2f, max %.2f ms\n", name,
                    latencies.size(), sent, percentile(latencies, 0.5), percentile(latencies, 0.99),
                    latencies.empty() ? 0.0
                                      : *std::max_element(latencies.begin(), latencies.end()));
    };
    const std::vector<double> steady = run(0, rate);
    const std::vector<double> burst = run(count, 0);

    const auto terminated = Clock::now();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    service.waitForFinished(30000);
    const auto exited = Clock::now();

    std::printf("start to listening: %.1f ms\n", milliseconds(listening - started));
    std::printf("idle %d s: %.2f s of CPU; peak memory %ld KiB\n", idleSeconds, idleCpu, idlePeak);
    report(qPrintable(u"steady %1/s"_s.arg(rate)), steady, count);
    report("back to back", burst, count);
    Clock::time_point lastArrival;
    for (int i = count; i < 2 * count; ++i)
        lastArrival = std::max(lastArrival, sink.arrivedAt(i));
    if (!burst.empty())
        std::printf("burst: last request %.0f ms after the first datagram\n",
                    milliseconds(lastArrival - sentAt[static_cast<size_t>(count)]));
    std::printf("SIGTERM to exit: %.0f ms (exit status %d)\n", milliseconds(exited - terminated),
                service.exitCode());

    return 0;
}
