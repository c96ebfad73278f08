// SPDX-License-Identifier: MIT
// Delivery benchmark. Two measurements:
//
// 1. Memory: cidrelayd as a real process (no display, no session bus, a temporary home)
//    against a service that takes requests and never answers; N records (default 50,000) are
//    sent as fast as the relay takes them, and its peak memory is read once every one has its
//    entry in the delivery ledger. Then SIGTERM: the time to exit and the lines it printed.
// 2. Cost of the ledger: the relay in this process, 1,000 records back to back to a service
//    that answers at once, with the delivery ledger on and off in turns; the median time from
//    the first datagram to the last answer, and how long after that the ledger had written
//    every outcome.
//
//   deliverybench [--records N] [--burst N] [--rounds R]
#include "app/relay.h"
#include "benchservice.h"
#include "benchsink.h"
#include "calllog/dbmanager.h"
#include "common/console.h"
#include "common/sqliteconnection.h"
#include "common/statedirectory.h"
#include "forwarding/httpdelivery.h"
#include "recordingtoolkit.h"
#include "testenvironment.h"
#include "timings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The number a query of one row and one column gives; -1 when it cannot be read.
qint64 countIn(const QString& path, const QString& sql)
{
    SqliteConnection connection(path);
    if (!connection.open(SqliteConnection::OpenMode::ExistingOnly))
        return -1;
    const std::optional<QList<SqlRow>> rows =
        connection.query(u"SELECT ("_s + sql + u") AS value"_s, {});
    if (!rows || rows->isEmpty())
        return -1;
    return rows->first().text(u"value"_s).value_or(u"-1"_s).toLongLong();
}

int measureMemory(int records)
{
    BenchSink sink(0);
    sink.hang();
    BenchService relay(sink.baseUrl());
    const QString ledger = relay.filePath(u".local/state/cidrelay/deliveries.sqlite"_s);
    const QString output = relay.filePath(u"output.txt"_s);
    const quint16 port = relay.port();
    QProcess& service = relay.process();
    service.setStandardOutputFile(output);
    relay.start();
    if (!service.waitForStarted(10000))
        return 1;
    const qint64 pid = service.processId();
    const auto printed = [&output] {
        QFile lines(output);
        return lines.open(QIODevice::ReadOnly) ? lines.readAll() : QByteArray();
    };
    while (!printed().contains("Listening for caller-ID records"))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const long idleKiB = processStatusKiB(pid, "VmHWM");

    // As fast as the relay takes them: a slice, then wait until the ledger has it.
    constexpr int slice = 200;
    QUdpSocket unit;
    const auto started = Clock::now();
    qint64 entries = 0;
    for (int sent = 0; sent < records;) {
        const int end = std::min(records, sent + slice);
        for (; sent < end; ++sent)
            unit.writeDatagram(benchRecord(sent), QHostAddress::LocalHost, port);
        const auto waitUntil = Clock::now() + std::chrono::seconds(5);
        while ((entries = countIn(ledger, u"SELECT count(*) FROM deliveries"_s)) < sent &&
               Clock::now() < waitUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto handled = Clock::now();
    const long peakKiB = processStatusKiB(pid, "VmHWM");
    const long residentKiB = processStatusKiB(pid, "VmRSS");
    const qint64 parked =
        countIn(ledger, u"SELECT count(*) FROM deliveries WHERE parked IS NOT NULL"_s);

    const auto terminated = Clock::now();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    service.waitForFinished(60000);
    const auto exited = Clock::now();
    const QByteArray lines = printed();

    std::printf("Hung service, %d records to cidrelayd:\n", records);
    std::printf("  ledger entries:      %lld in %.0f ms (%lld parked in the ledger)\n",
                static_cast<long long>(entries), milliseconds(handled - started),
                static_cast<long long>(parked));
    std::printf("  requests received:   %d (all unanswered)\n", sink.requests());
    std::printf("  peak memory:         %ld KiB (%.1f MB; idle %ld KiB); resident then %ld KiB\n",
                peakKiB, peakKiB / 1024.0, idleKiB, residentKiB);
    std::printf("  SIGTERM to exit:     %.0f ms (exit status %d)\n",
                milliseconds(exited - terminated), service.exitCode());
    std::printf("  lines at the end:    %lld not sent, %lld no answer, of %lld handed over\n",
                static_cast<long long>(lines.count("not sent before shutdown.")),
                static_cast<long long>(lines.count("no answer before shutdown.")),
                static_cast<long long>(entries));
    std::printf("  ledger states:       %lld given-up, %lld pending\n",
                static_cast<long long>(
                    countIn(ledger, u"SELECT count(*) FROM deliveries WHERE state = 'given-up'"_s)),
                static_cast<long long>(
                    countIn(ledger, u"SELECT count(*) FROM deliveries WHERE state = 'pending'"_s)));
    return entries == records ? 0 : 1;
}

// CPU time this process has used so far, all threads.
double cpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct BurstRun
{
    double lastAnswerMs = 0;
    // CPU time of the whole process (relay, sender and service) for the burst.
    double cpuMs = 0;
    // How long after the last answer the ledger held every outcome; -1 without a ledger.
    double ledgerLagMs = -1;
    bool complete = false;
};

BurstRun runBurst(int count, bool ledgerOn, int first)
{
    BenchSink sink(first + count);
    RecordingToolkit window;
    RelaySetup setup;
    setup.port = 0;
    setup.database = &DBManager::shared();
    setup.deliveryLedger = ledgerOn;
    Relay relay(window, std::move(setup));
    relay.controller().startListening();
    window.setOn(Control::rbPastedUrl, true);
    window.setOn(Control::rbDeluxeUnit, true);
    window.setText(Control::tbSuppliedUrl,
                   sink.baseUrl() + u"/in?line=%Line&phone=%Phone&name=%Name"_s);
    const QString ledger = stateDirectory() + u"/deliveries.sqlite"_s;
    const qint64 deliveredBefore =
        ledgerOn ? countIn(ledger, u"SELECT count(*) FROM deliveries WHERE state = 'delivered'"_s)
                 : 0;

    int answered = 0;
    Clock::time_point lastAnswer;
    QEventLoop loop;
    QObject::connect(&relay.forwarder().delivery(), &HttpDelivery::requestFinished, &loop, [&] {
        if (++answered == count) {
            lastAnswer = Clock::now();
            loop.quit();
        }
    });
    QTimer giveUp;
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(std::chrono::seconds(60));
    const quint16 port = relay.port();
    const double cpuBefore = cpuMilliseconds();
    Clock::time_point firstSent;
    QThread* sender = QThread::create([&] {
        QUdpSocket socket;
        firstSent = Clock::now();
        for (int i = first; i < first + count; ++i)
            socket.writeDatagram(benchRecord(i), QHostAddress::LocalHost, port);
    });
    sender->start();
    loop.exec();
    sender->wait();
    delete sender;

    BurstRun run;
    run.cpuMs = cpuMilliseconds() - cpuBefore;
    run.complete = answered == count;
    run.lastAnswerMs = milliseconds(lastAnswer - firstSent);
    if (ledgerOn) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (countIn(ledger, u"SELECT count(*) FROM deliveries WHERE state = 'delivered'"_s) <
                   deliveredBefore + count &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run.ledgerLagMs = milliseconds(Clock::now() - lastAnswer);
    }
    relay.finish(std::chrono::seconds(5));
    return run;
}

int measureLedgerCost(int count, int rounds)
{
    std::vector<double> on;
    std::vector<double> off;
    std::vector<double> lags;
    std::vector<double> cpuOn;
    std::vector<double> cpuOff;
    bool complete = true;
    int first = 0;
    // Warm up (files made, code paged in), then in turns, each first half the time.
    runBurst(count, true, first);
    first += count;
    for (int round = 0; round < rounds; ++round) {
        for (const bool ledgerOn : {round % 2 == 0, round % 2 != 0}) {
            const BurstRun run = runBurst(count, ledgerOn, first);
            first += count;
            complete = complete && run.complete;
            (ledgerOn ? on : off).push_back(run.lastAnswerMs);
            (ledgerOn ? cpuOn : cpuOff).push_back(run.cpuMs);
            if (ledgerOn)
                lags.push_back(run.ledgerLagMs);
        }
    }
    const double medianOn = percentile(on, 0.5);
    const double medianOff = percentile(off, 0.5);
    std::printf("%d records back to back, %d rounds, first datagram to last answer:\n", count,
                rounds);
    std::printf("  ledger off:          median %.0f ms (min %.0f, max %.0f)\n", medianOff,
                *std::min_element(off.begin(), off.end()),
                *std::max_element(off.begin(), off.end()));
    std::printf("  ledger on:           median %.0f ms (min %.0f, max %.0f)\n", medianOn,
                *std::min_element(on.begin(), on.end()), *std::max_element(on.begin(), on.end()));
    std::printf("  on / off:            %.2fx (limit 1.2x)\n", medianOn / medianOff);
    std::printf("  CPU of the burst:    median %.0f ms off, %.0f ms on (all threads, service "
                "included)\n",
                percentile(cpuOff, 0.5), percentile(cpuOn, 0.5));
    std::printf("  ledger written:      every outcome %.1f ms after the last answer (median; "
                "max %.1f)\n",
                percentile(lags, 0.5), *std::max_element(lags.begin(), lags.end()));
    return complete ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    TestEnvironment
        environment; // the call log and the ledger of the in-process runs go to a temporary home
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"records"_s, u"Records sent to the hung service."_s, u"N"_s, u"50000"_s});
    parser.addOption({u"burst"_s, u"Records of each back-to-back run."_s, u"N"_s, u"1000"_s});
    parser.addOption({u"rounds"_s, u"Runs with and without the ledger."_s, u"R"_s, u"7"_s});
    parser.process(app);
    ConsoleCapture quiet; // "Inserted to log." and the answers of the in-process runs
    DBManager::shared().createDatabase();
    const int memory = measureMemory(parser.value(u"records"_s).toInt());
    const int cost =
        measureLedgerCost(parser.value(u"burst"_s).toInt(), parser.value(u"rounds"_s).toInt());
    return memory | cost;
}
