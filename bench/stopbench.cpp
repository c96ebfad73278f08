// SPDX-License-Identifier: MIT
// Stop benchmark: starts cidrelayd as a real process (no display, no session bus, a temporary
// home), lets another program hold an exclusive lock on its call log, sends records that then
// wait for the call log, and measures the time from SIGTERM to exit; then releases the lock,
// starts cidrelayd again and measures how long the next start takes to write the records that
// were kept. Each run prints its figures; the summary the median and the worst.
//
//   stopbench [--records N] [--runs R] [--free]
#include "benchsink.h"
#include "calllog/spoolfile.h"
#include "sqlitefiles.h"
#include "testenvironment.h"
#include "timings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Holds the figures of one stop and restart of the service, which measure() fills and main()
// prints and sums up. measure() starts the service in a fresh home, stores one record, takes the
// lock, sends the others and times the exit after SIGTERM; it then starts a second service in the
// same home and times it until all rows are stored. startService(), storedRows() and waitFor() are
// the steps it polls with. A step that fails returns the figures gathered so far, so the -1
// defaults mark what was not reached.
struct Run
{
    double stopMs = -1;
    int exitCode = -1;
    qsizetype kept = 0;
    qsizetype keptLines = 0;
    double nextStartMs = -1;
    qsizetype stored = 0;
};

// cidrelayd in `home`, forwarding to the sink; false when it does not listen within 10 s.
bool startService(QProcess& service, const QString& home, const QString& settings, quint16 port,
                  QByteArray& output)
{
    // Starts out empty, so the service inherits only PATH and HOME from here, and no display or
    // session bus.
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
    environment.insert(u"HOME"_s, home);
    service.setProcessEnvironment(environment);
    service.setProcessChannelMode(QProcess::MergedChannels);
    service.start(QStringLiteral(CIDRELAYD_PATH),
                  {u"--settings"_s, settings, u"--port"_s, QString::number(port)});
    // Output is gathered because the line may come in pieces. The wait of ten seconds begins anew
    // with each piece, and it also fails when the process ends.
    while (!output.contains("Listening for caller-ID records")) {
        if (!service.waitForReadyRead(10000))
            return false;
        output += service.readAll();
    }
    return true;
}

// A call log that yields no result counts as 0 rows, so callers can poll before the file exists.
qsizetype storedRows(const QString& callLog)
{
    return rowsIfAny(callLog, u"SELECT id FROM calls;"_s)
        .value_or(QList<QList<std::optional<QString>>>())
        .size();
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    // The condition is tested before the time, so one that came true during the last sleep still
    // counts as met.
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

Run measure(int records, bool holdLock)
{
    Run run;
    // One more than `records`, for the record sent ahead of the lock; it has the index `records`,
    // behind 0 to records - 1.
    BenchSink sink(records + 1);
    QTemporaryDir home;
    const QString settings = home.filePath(u"service.conf"_s);
    QFile file(settings);
    if (!file.open(QIODevice::WriteOnly))
        return run;
    file.write("[General]\nusing_supplied_url=true\nusing_deluxe_unit=true\nsupplied_url=\"" +
               sink.baseUrl().toUtf8() + "/in?name=%Name\"\n");
    // Closing writes out the buffered text before the service reads the file.
    file.close();
    const QString callLog = home.filePath(u"Documents/database.sqlite"_s);
    const QString spool = home.filePath(u".local/state/cidrelay/calllog-spool.jsonl"_s);
    QUdpSocket probe;
    // Port 0 lets the system choose a free port; the probe is closed so that the service can bind
    // it. Both starts use the same number.
    probe.bind(QHostAddress::LocalHost, 0);
    const quint16 port = probe.localPort();
    probe.close();

    QByteArray output;
    {
        // The lock is declared after the service in this block, so it is released when the block
        // ends, before the next start needs the call log. On an early return the QProcess
        // destructor kills the service.
        QProcess service;
        if (!startService(service, home.path(), settings, port, output))
            return run;
        QUdpSocket socket;
        // The first record makes the call log hold a row before the lock is taken.
        socket.writeDatagram(benchRecord(records), QHostAddress::LocalHost, port);
        if (!waitFor([&] { return storedRows(callLog) == 1; }, std::chrono::seconds(10)))
            return run;
        std::unique_ptr<LockHolder> lock;
        if (holdLock)
            lock =
                std::make_unique<LockHolder>(callLog, "BEGIN EXCLUSIVE;", std::chrono::minutes(1));
        for (int i = 0; i < records; ++i) {
            socket.writeDatagram(benchRecord(i), QHostAddress::LocalHost, port);
            // Pauses after records 49, 99 and so on, to let the service empty its socket buffer.
            // UDP drops what does not fit, and one lost record would leave the wait for requests
            // below unmet.
            if (i % 50 == 49)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Every record handled: its request has arrived.
        if (!waitFor([&] { return sink.requests() >= records + 1; }, std::chrono::seconds(30)))
            return run;
        const auto terminated = Clock::now();
        ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
        service.waitForFinished(60000);
        run.stopMs = milliseconds(Clock::now() - terminated);
        run.exitCode = service.exitCode();
        output += service.readAll();
        // Read after the exit, when the service no longer writes the file, and before the next
        // start takes up the kept records.
        run.kept = SpoolFile(spool).exists() ? SpoolFile(spool).read().size() : 0;
        run.keptLines = output.count("kept for the next start: ");
    }

    QProcess next;
    // A buffer of its own: `output` already holds the listening line, with which startService()
    // would return at once.
    QByteArray nextOutput;
    const auto started = Clock::now();
    if (!startService(next, home.path(), settings, port, nextOutput))
        return run;
    // Expects the exact number, 101 rows for 100 records, so a record stored twice leaves
    // nextStartMs at -1 just as a missing one does. The time includes the start of the service, as
    // `started` is taken before it.
    if (waitFor([&] { return storedRows(callLog) == records + 1; }, std::chrono::seconds(60)))
        run.nextStartMs = milliseconds(Clock::now() - started);
    run.stored = storedRows(callLog);
    ::kill(static_cast<pid_t>(next.processId()), SIGTERM);
    // Waits for the exit so that the service is done with the home directory before it is removed
    // on return.
    next.waitForFinished(30000);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    TestEnvironment environment;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(
        {u"records"_s, u"Records that wait for the call log at the end."_s, u"N"_s, u"100"_s});
    parser.addOption({u"runs"_s, u"How many times to measure."_s, u"R"_s, u"3"_s});
    parser.addOption({u"free"_s, u"No lock held: the end with a call log that takes every "
                                 u"record, for comparison."_s});
    parser.process(app);
    const int records = parser.value(u"records"_s).toInt();
    const int runs = parser.value(u"runs"_s).toInt();
    const bool holdLock = !parser.isSet(u"free"_s);

    std::printf("%d records, %s\n", records,
                holdLock ? "an exclusive lock held on the call log from before they arrive"
                         : "no lock held");
    std::vector<double> stops;
    for (int i = 1; i <= runs; ++i) {
        const Run run = measure(records, holdLock);
        std::printf("run %d: SIGTERM to exit %.0f ms (exit status %d); kept for the next start: "
                    "%lld in the spool file, %lld in lines; ",
                    i, run.stopMs, run.exitCode, static_cast<long long>(run.kept),
                    static_cast<long long>(run.keptLines));
        if (run.nextStartMs < 0)
            std::printf("the next start did not write them all (%lld rows)\n",
                        static_cast<long long>(run.stored));
        else
            std::printf("the next start wrote all %lld rows %.0f ms after it began\n",
                        static_cast<long long>(run.stored), run.nextStartMs);
        // Runs that ended before SIGTERM are left out, so they do not pull the median down with
        // -1.
        if (run.stopMs >= 0)
            stops.push_back(run.stopMs);
    }
    // With three runs the median is the middle one (0.5 * 2 + 0.5 = 1.5, index 1); with four it is
    // the higher of the middle two (index 2). The budget is only printed and does not affect the
    // exit status.
    if (!stops.empty())
        std::printf("SIGTERM to exit: median %.0f ms, worst %.0f ms (budget 8000 ms)\n",
                    percentile(stops, 0.5), *std::max_element(stops.begin(), stops.end()));
    return 0;
}
