// SPDX-License-Identifier: MIT
// Relay benchmark: runs the core with a stand-in window whose forwarding URL points at an
// HTTP sink on loopback, sends N distinct records over UDP at a given rate, and prints what
// arrived where and how long it took. With --sigterm-after, SIGTERM ends the relay that long
// after the first datagram, and the end is measured: how long it took, what was written, sent
// and given up.
//
//   relaybench [--count N] [--rate RECORDS_PER_SECOND] [--sigterm-after MILLISECONDS]
//              [--hung-service]
#include "app/quitonsignals.h"
#include "benchsink.h"
#include "calllog/dbmanager.h"
#include "common/console.h"
#include "relayharness.h"
#include "testenvironment.h"
#include "timings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

// Relay, sink and sender share one process, and the run compares what each of them counted. The
// main thread sets up the sink and the relay, starts the sender thread and stays in the event loop
// until the poll timer or a signal ends it; finish() then shuts the relay down. Only after that,
// and once the sender is joined, are the log view, the call log, the printed messages and the
// sink's arrival times read and set against sentAt, which the sender filled. The exit status tells
// whether the counts agree.
int main(int argc, char** argv)
{
    TestEnvironment environment; // the call log goes to a temporary home
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"count"_s, u"Number of records to send."_s, u"N"_s, u"1000"_s});
    parser.addOption({u"rate"_s, u"Records per second, 0 for back to back."_s, u"R"_s, u"0"_s});
    parser.addOption({u"sigterm-after"_s,
                      u"Send SIGTERM this many milliseconds after the first datagram."_s, u"MS"_s,
                      u"-1"_s});
    parser.addOption({u"hung-service"_s, u"The sink takes requests and never answers."_s});
    parser.process(app);
    const int count = parser.value(u"count"_s).toInt();
    const double rate = parser.value(u"rate"_s).toDouble();
    // The default of -1 means no SIGTERM; 0 is a delay like any other, so the tests below ask for
    // >= 0.
    const int sigtermAfter = parser.value(u"sigterm-after"_s).toInt();

    BenchSink sink(count);
    if (parser.isSet(u"hung-service"_s))
        sink.hang();
    std::vector<Clock::time_point> sentAt(static_cast<size_t>(count));

    // Captures "Inserted to log." and the sink's bodies, which would bury the report.
    RelayHarness relay;
    RecordingToolkit& window = relay.toolkit();
    DBManager::shared().createDatabase();
    if (!relay.listen())
        return 1;
    window.setOn(Control::rbPastedUrl, true);
    window.setOn(Control::rbDeluxeUnit, true);
    // %Name carries the index: benchRecord(17) names its caller BENCH17, and the sink matches a
    // request to its record by the number behind BENCH.
    window.setText(Control::tbSuppliedUrl,
                   sink.baseUrl() + u"/in?line=%Line&phone=%Phone&name=%Name"_s);
    // Copied to a local, so the sender thread need not touch the relay object.
    const quint16 relayPort = relay.port();
    // Has to exist before SIGTERM is raised, as the signal's default action would end the process
    // without a report.
    QuitOnSignals quitOnSignals;

    // A thread of its own, since sleeping between records here would stall the event loop and its
    // timers. It holds references to locals of main, so it must be joined before main returns.
    QThread* sender = QThread::create([&] {
        QUdpSocket socket;
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            // Each send time is counted from the start, so a late record does not delay those
            // after it: at 200 per second, record 50 is due 0.25 s after the start. The test also
            // keeps a rate of 0 out of the division.
            if (rate > 0)
                std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(i / rate)));
            const QByteArray datagram = benchRecord(i);
            // Taken after the datagram is built and before it is written, so the latency leaves
            // out the building and includes the send.
            sentAt[static_cast<size_t>(i)] = Clock::now();
            socket.writeDatagram(datagram, QHostAddress::LocalHost, relayPort);
        }
    });
    sender->start();
    if (sigtermAfter >= 0)
        QTimer::singleShot(sigtermAfter, &app, [] { ::raise(SIGTERM); });

    // Done when every request arrived, or when nothing moved for ten seconds.
    int lastSeen = -1;
    QElapsedTimer idle;
    idle.start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (sink.requests() != lastSeen) {
            lastSeen = sink.requests();
            idle.restart();
        }
        if ((sender->isFinished() && sink.requests() >= count) || idle.elapsed() > 10000)
            app.quit();
    });
    poll.start();
    app.exec();
    const auto endAsked = Clock::now();
    relay.relay().finish();
    const auto ended = Clock::now();
    // After an early SIGTERM the sender may still be sending; `ended` is taken before this wait so
    // that the remaining sends do not count as shutdown time. The join also makes it sound to read
    // sentAt from this thread.
    sender->wait();
    delete sender;

    const int handled = static_cast<int>(window.logView.count(u"\r\n"_s));
    // Asks for one row more than was sent, so that a surplus row shows up in the comparison.
    const qsizetype rows = DBManager::shared().loadLatestCalls(count + 1).size();
    // Both counts depend on the wording of the relay's messages; a changed text would count as 0.
    const qsizetype notSent = relay.printed().filter(u"not sent before shutdown."_s).size();
    const qsizetype unanswered = relay.printed().filter(u"no answer before shutdown."_s).size();
    std::vector<double> latencies;
    Clock::time_point lastArrival;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point arrived = sink.arrivedAt(i);
        if (arrived == Clock::time_point())
            continue;
        latencies.push_back(milliseconds(arrived - sentAt[static_cast<size_t>(i)]));
        lastArrival = std::max(lastArrival, arrived);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    std::printf("records sent:      %d (%s)\n", count,
                rate > 0 ? qPrintable(u"%1 per second"_s.arg(rate)) : "back to back");
    std::printf("records handled:   %d\n", handled);
    std::printf("datagrams lost:    %d\n", count - handled);
    std::printf("rows stored:       %lld\n", static_cast<long long>(rows));
    std::printf("requests received: %d\n", sink.requests());
    std::printf("latency send->request (ms): median %.2f, p99 %.2f, max %.2f\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99),
                latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()));
    if (!latencies.empty())
        std::printf("last request:      %.0f ms after the first datagram\n",
                    milliseconds(lastArrival - sentAt[0]));
    if (sigtermAfter >= 0) {
        std::printf("end after SIGTERM: %.0f ms\n", milliseconds(ended - endAsked));
        std::printf("given up unsent:   %lld (requests received + given up unsent = %lld)\n",
                    static_cast<long long>(notSent),
                    static_cast<long long>(sink.requests() + notSent));
        std::printf("given up unanswered: %lld\n", static_cast<long long>(unanswered));
    }
    std::printf("peak memory:       %ld KiB\n", usage.ru_maxrss);

    // After SIGTERM, datagrams may be lost, but each handled record must be stored and either
    // requested or reported unsent: 640 handled, 640 rows, 600 requests and 40 unsent give 0.
    // Without SIGTERM, a single lost datagram fails the run.
    if (sigtermAfter >= 0)
        return rows == handled && sink.requests() + notSent == handled ? 0 : 1;
    return handled == count && sink.requests() >= count ? 0 : 1;
}
