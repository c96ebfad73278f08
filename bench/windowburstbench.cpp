// SPDX-License-Identifier: MIT
// Window burst benchmark: the window application (offscreen, a temporary home, its call log
// and delivery ledger on) and cidrelayd, as real processes in the same run, forwarding to the
// same sink on loopback. Each round sends both a burst of records back to back, taking turns
// at which goes first, and prints for each the time to drain the burst, the CPU per record of
// the whole process and of its main thread, and the records lost; then the window's peak
// memory. The window listens on the unit's port, 3520, which must be free.
//
//   windowburstbench [--burst N] [--rounds N]
#include "benchservice.h"
#include "benchsink.h"
#include "recordruns.h"
#include "testenvironment.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstdio>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Starts two relay processes against one sink, sends each bursts of equal size through runRecords,
// and gathers the figures in one Relay entry per process, from which the closing table prints
// medians and spread. Readiness is judged from outside, by looking for the UDP ports in /proc, so
// this works on Linux alone. The order of steps matters: the service is set up first because the
// window gets a copy of its settings file, both relays are warmed up before the counted rounds,
// and memory is read while the processes still run.
constexpr quint16 windowPort = 3520;
constexpr std::chrono::seconds startLimit{60};
constexpr int warmUpRecords = 50;

// Whether a UDP socket of this machine is bound to `port` (from /proc, without binding it).
bool udpPortBound(quint16 port)
{
    // The tables write a port as a colon and four upper-case hex digits, so 3520 becomes ":0DC0".
    // The colon and the padding make the comparison cover the whole port.
    const QByteArray hexPort = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Field 1 is the local address and field 2 the remote one, so a socket that merely
            // sends to this port does not count. The table's heading line has words there and
            // cannot match.
            if (fields.size() > 1 && fields[1].endsWith(hexPort))
                return true;
        }
    }
    return false;
}

// The resident kilobytes of each mapping of `pid` larger than 256 KiB, largest first, with the
// anonymous and file-backed totals: where a window's memory goes.
QString residentByMapping(qint64 pid)
{
    // An empty result, as when the process is gone, makes main() leave out the whole section.
    QFile file(u"/proc/%1/smaps"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, long> byName;
    QString name;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A mapping starts with a line such as "7f10-7f20 r-xp 0000 08:01 1234 /usr/lib/x.so":
        // five fields, then the path if there is one. The path is joined again because it may hold
        // spaces. The "Rss:" line that follows is added to the name read last, so the several
        // mappings of one library become one sum.
        if (!fields.isEmpty() && fields[0].contains('-') && !fields[0].endsWith(':'))
            name = fields.size() > 5 ? QString::fromLocal8Bit(fields.mid(5).join(' '))
                                     : u"[anonymous]"_s;
        else if (fields.size() > 1 && fields[0] == "Rss:")
            byName[name] += fields[1].toLong();
    }
    std::vector<std::pair<long, QString>> sorted;
    // The limit applies to the sum of a name, so a library counts even when each of its parts is
    // small.
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        if (it.value() > 256)
            sorted.emplace_back(it.value(), it.key());
    // Sorting through reverse iterators puts the largest pair first; equal sizes are ordered by
    // name.
    std::sort(sorted.rbegin(), sorted.rend());
    QString text = u"    RssAnon %1 KiB, RssFile %2 KiB\n"_s.arg(processStatusKiB(pid, "RssAnon"))
                       .arg(processStatusKiB(pid, "RssFile"));
    for (const auto& [kib, mapping] : sorted)
        text += u"    %1 KiB  %2\n"_s.arg(kib, 7).arg(mapping);
    return text;
}

// What is measured of one relay. Each vector gains one value per counted round, in the same order,
// while `lost` is a sum over the rounds.
struct Relay
{
    QString name;
    // Not owned: it points to a QProcess that lives in main() or in the BenchService there, and
    // both outlive this entry.
    QProcess* process = nullptr;
    quint16 port = 0;
    std::vector<double> drainMs, cpuPerRecord, mainThreadPerRecord;
    int lost = 0;
};

} // namespace

int main(int argc, char** argv)
{
    TestEnvironment environment;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"burst"_s, u"Records of each burst."_s, u"N"_s, u"1000"_s});
    parser.addOption({u"rounds"_s, u"Bursts each relay takes."_s, u"N"_s, u"5"_s});
    parser.addOption({u"window"_s, u"The window application to measure (default: this build's)."_s,
                      u"PATH"_s, QStringLiteral(CIDRELAY_PATH)});
    parser.addOption({u"relay"_s, u"The cidrelayd to measure (default: this build's)."_s, u"PATH"_s,
                      QStringLiteral(CIDRELAYD_PATH)});
    parser.addOption({u"memory-detail"_s,
                      u"Also print the window's resident memory by mapping after the bursts."_s});
    parser.process(app);
    // toInt() gives 0 for text that is not a number, so "--burst abc" becomes a burst of one. The
    // lower limit also keeps the division by `burst` below from dividing by zero.
    const int burst = std::max(1, parser.value(u"burst"_s).toInt());
    const int rounds = std::max(1, parser.value(u"rounds"_s).toInt());
    // Checked before anything is started: a port held by another program would later pass for a
    // window that is ready.
    if (udpPortBound(windowPort)) {
        std::fprintf(stderr, "windowburstbench: UDP port %u is in use; the window needs it\n",
                     windowPort);
        return 1;
    }

    // The number of records both relays are sent together: with the defaults, 2 * (50 + 5 * 1000)
    // = 10100.
    BenchSink sink(2 * (warmUpRecords + rounds * burst));
    const QString loadAtStart = loadAverage();
    BenchService service(sink.baseUrl());
    // The output goes to a file, so nothing here has to empty a pipe while records are timed, and
    // the message about a failed start can name the file. It has to be set before the process
    // starts.
    service.process().setStandardOutputFile(service.filePath(u"cidrelayd.out"_s));
    service.process().setProcessChannelMode(QProcess::MergedChannels);
    service.start(parser.value(u"relay"_s));

    // The window with the same settings, where it reads them, and nothing of the user's.
    QTemporaryDir home;
    // QFile::copy() makes no directories, so the path has to exist first. The copy must be in
    // place before the window starts and reads it.
    QDir().mkpath(home.filePath(u".config/cidrelay"_s));
    QFile::copy(service.filePath(u"service.conf"_s),
                home.filePath(u".config/cidrelay/cidrelay.conf"_s));
    QProcess window;
    // It starts empty and replaces the inherited environment, so the window sees just the
    // variables inserted here and nothing else of the user's session, such as a display.
    QProcessEnvironment windowEnvironment;
    windowEnvironment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
    windowEnvironment.insert(u"HOME"_s, home.path());
    windowEnvironment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u".config"_s));
    windowEnvironment.insert(u"XDG_DATA_HOME"_s, home.filePath(u".local/share"_s));
    windowEnvironment.insert(u"XDG_RUNTIME_DIR"_s, home.path());
    windowEnvironment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    windowEnvironment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
    window.setProcessEnvironment(windowEnvironment);
    window.setStandardOutputFile(home.filePath(u"cidrelay.out"_s));
    window.setProcessChannelMode(QProcess::MergedChannels);
    window.start(parser.value(u"window"_s), {});

    // Ready: each listens on its port.
    const auto end = Clock::now() + startLimit;
    while (Clock::now() < end && !(udpPortBound(windowPort) && udpPortBound(service.port())))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop also ends at the time limit, so the ports are looked at once more to tell the two
    // cases apart.
    if (!udpPortBound(windowPort) || !udpPortBound(service.port())) {
        std::fprintf(stderr, "windowburstbench: a relay did not start; see %s and %s\n",
                     qPrintable(service.filePath(u"cidrelayd.out"_s)),
                     qPrintable(home.filePath(u"cidrelay.out"_s)));
        return 1;
    }

    // The window is entry 0 and cidrelayd entry 1; the columns of the table and the direction of
    // the ratio depend on it.
    std::array<Relay, 2> relays;
    relays[0].name = u"cidrelay (window)"_s;
    relays[0].process = &window;
    relays[0].port = windowPort;
    relays[1].name = u"cidrelayd"_s;
    relays[1].process = &service.process();
    relays[1].port = service.port();
    // Connections opened, files made, code paged in; these records are not counted.
    int next = 0;
    for (Relay& relay : relays) {
        runRecords(relay.process->processId(), relay.port, sink, next, warmUpRecords, 0);
        next += warmUpRecords;
    }
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            // Round 0 measures the window and then cidrelayd, round 1 the other way round, so
            // neither always has the machine just after the other.
            Relay& relay = relays[static_cast<size_t>((round + turn) % 2)];
            const RunFigures run =
                runRecords(relay.process->processId(), relay.port, sink, next, burst, 0);
            // Record numbers run on across relays and rounds: with two warm-ups of 50, the first
            // counted burst starts at 100 and, with the default size, the second at 1100.
            next += burst;
            relay.drainMs.push_back(run.drainMs);
            relay.cpuPerRecord.push_back(run.cpuMs / burst);
            relay.mainThreadPerRecord.push_back(run.mainThreadMs / burst);
            relay.lost += run.lost;
        }
    }
    // Read before the processes are ended, because their /proc entries go with them. The peak
    // covers the whole life of the process, start-up and warm-up included.
    const long windowPeakKiB = processStatusKiB(window.processId(), "VmHWM");
    const long servicePeakKiB = processStatusKiB(service.process().processId(), "VmHWM");
    const QString windowMappings =
        parser.isSet(u"memory-detail"_s) ? residentByMapping(window.processId()) : QString();
    // Both are asked to end before either is waited for, so they shut down side by side.
    for (Relay& relay : relays)
        relay.process->terminate();
    for (Relay& relay : relays)
        relay.process->waitForFinished(30000);

    std::printf("windowburstbench: the window application (offscreen) and cidrelayd, each with "
                "its call log and delivery ledger; one sink on loopback\n");
    std::printf("  %d cores; load average %s at the start, %s at the end\n",
                QThread::idealThreadCount(), qPrintable(loadAtStart), qPrintable(loadAverage()));
    std::printf("  %d bursts of %d records back to back each; median [min-max]\n\n", rounds, burst);
    std::printf("  %-34s %-24s %-24s %7s  %s\n", "", "window", "cidrelayd", "ratio", "target");
    // Prints one line of the table for the vector that `values` selects. The ratio is window over
    // cidrelayd: medians of 300 and 200 give 1.50x, which meets a limit of 1.5. A limit of 0
    // prints no verdict. `target` is just the text shown, so it has to be changed together with
    // `limit`.
    const auto row = [&relays](const char* what, std::vector<double> Relay::*values,
                               const char* format, const char* target, double limit) {
        const double ratio = median(relays[0].*values) / median(relays[1].*values);
        std::printf("  %-34s %-24s %-24s %6.2fx  %s%s\n", what,
                    qPrintable(withSpread(relays[0].*values, format)),
                    qPrintable(withSpread(relays[1].*values, format)), ratio, target,
                    limit <= 0       ? ""
                    : ratio <= limit ? " met"
                                     : " missed");
    };
    row("drained in ms", &Relay::drainMs, "%.0f", "<= 1.5x", 1.5);
    row("CPU ms per record", &Relay::cpuPerRecord, "%.3f", "", 0);
    row("main thread CPU ms per record", &Relay::mainThreadPerRecord, "%.3f", "", 0);
    std::printf("  %-34s %-24d %-24d %7s  0 %s\n", "records lost", relays[0].lost, relays[1].lost,
                "", relays[0].lost + relays[1].lost == 0 ? "met" : "missed");
    const auto megabytes = [](long kib) {
        return u"%1 MB"_s.arg(static_cast<double>(kib) * 1024 / 1e6, 0, 'f', 1);
    };
    // The megabytes here are of 1,000,000 bytes while the kernel counts in KiB, so 39062 KiB still
    // meets the target and 39063 KiB misses it.
    std::printf("  %-34s %-24s %-24s %7s  <= 40 MB %s\n", "peak memory (VmHWM)",
                qPrintable(megabytes(windowPeakKiB)), qPrintable(megabytes(servicePeakKiB)), "",
                windowPeakKiB * 1024 <= 40'000'000 ? "met" : "missed");
    if (!windowMappings.isEmpty())
        std::printf("\n  the window's resident memory after the bursts, by mapping:\n%s",
                    qPrintable(windowMappings));
    // A missed target shows in the table and does not change the exit status.
    return 0;
}
