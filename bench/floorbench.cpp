// SPDX-License-Identifier: MIT
// Floor benchmark: cidrelayd as a real process (its call log and its delivery ledger on, a
// temporary home) against the minimal relay (minimalrelay: UDP in, one kept-alive GET out,
// nothing stored) on plain sockets and on Qt's HTTP client, in the same run, all forwarding to
// the same sink on loopback. For each: the CPU time per record at a steady rate and for a burst
// back to back, the latency from datagram to request at the steady rate (median, p99), the time
// to drain the burst and the records lost; then their peak memory, and cidrelayd's ratios to
// both beside the targets, which hold against the plain one. The rounds take turns at which
// relay goes first; each figure is the median of the rounds.
//
// With --callgrind DIR, they run under valgrind's callgrind, which counts instructions instead
// of timing them and so gives the same figures on a loaded machine: it prints the instructions
// per record and leaves the profile of each measured run in DIR.
//
//   floorbench [--rate R] [--seconds S] [--burst N] [--rounds N] [--relay PATH]
//              [--callgrind DIR]
#include "benchservice.h"
#include "benchsink.h"
#include "recordruns.h"
#include "testenvironment.h"
#include "timings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr std::chrono::seconds startLimit{60};
constexpr int warmUpRecords = 50;

// The instructions of a callgrind profile; -1 when it cannot be read.
qint64 instructionsIn(const QString& profile)
{
    QFile file(profile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("summary:") || line.startsWith("totals:"))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// A free UDP port of loopback.
quint16 freePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// One relay under test: a process of its own, its output in a file, and its figures.
struct Contender
{
    QString name;
    QProcess* process = nullptr;
    quint16 port = 0;
    QString outputFile;
    QByteArray readyLine;
    QString profileFile;

    std::vector<double> steadyCpu, steadyMedian, steadyP99, burstCpu, burstDrain;
    int steadyLost = 0;
    int burstLost = 0;
    qint64 steadyInstructions = 0;
    qint64 burstInstructions = 0;

    qint64 pid() const { return process->processId(); }

    bool waitUntilReady() const
    {
        const auto end = Clock::now() + startLimit;
        while (Clock::now() < end) {
            QFile output(outputFile);
            if (output.open(QIODevice::ReadOnly) && output.readAll().contains(readyLine))
                return true;
            if (process->state() == QProcess::NotRunning)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Under callgrind: "-z" counts from now on, "-d" writes the counts since out as the next
    // profile (numbered from 1).
    void callgrind(const char* what) const
    {
        QProcess::execute(u"callgrind_control"_s,
                          {QString::fromLatin1(what), QString::number(pid())});
    }
};

// One figure of the three, cidrelayd's ratios to the two floors, and the target against the
// plain floor.
void printRow(const char* what, const std::array<const std::vector<double>*, 3>& figures,
              const char* format, double ratioTarget, const char* target,
              std::optional<double> limit = std::nullopt)
{
    const double relay = median(*figures[0]);
    const double ratio = relay / median(*figures[1]);
    const bool met = ratio <= ratioTarget && (!limit || relay <= *limit);
    std::printf("  %-36s %-22s %-22s %-22s %6.2fx %6.2fx  %-20s %s\n", what,
                qPrintable(withSpread(*figures[0], format)),
                qPrintable(withSpread(*figures[1], format)),
                qPrintable(withSpread(*figures[2], format)), ratio, relay / median(*figures[2]),
                target, met ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv)
{
    TestEnvironment environment;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"rate"_s, u"Records per second of the steady runs."_s, u"R"_s, u"100"_s});
    parser.addOption({u"seconds"_s, u"Seconds of each steady run."_s, u"S"_s, u"10"_s});
    parser.addOption({u"burst"_s, u"Records of each run back to back."_s, u"N"_s, u"1000"_s});
    parser.addOption({u"rounds"_s, u"Rounds of a steady run and a burst each."_s, u"N"_s, u"2"_s});
    parser.addOption({u"relay"_s, u"The cidrelayd to measure (default: this build's)."_s, u"PATH"_s,
                      QStringLiteral(CIDRELAYD_PATH)});
    parser.addOption({u"callgrind"_s,
                      u"Count instructions under callgrind, profiles into DIR (one round)."_s,
                      u"DIR"_s});
    parser.process(app);
    const double rate = parser.value(u"rate"_s).toDouble();
    const int steady =
        std::max(1, static_cast<int>(rate * parser.value(u"seconds"_s).toDouble() + 0.5));
    const int burst = parser.value(u"burst"_s).toInt();
    const QString profiles = parser.isSet(u"callgrind"_s)
                                 ? QDir(parser.value(u"callgrind"_s)).absolutePath()
                                 : QString();
    const bool callgrind = !profiles.isEmpty();
    const int rounds = callgrind ? 1 : std::max(1, parser.value(u"rounds"_s).toInt());
    if (callgrind)
        QDir().mkpath(profiles);

    constexpr int relays = 3;
    const int perRelay = warmUpRecords + rounds * (steady + burst);
    BenchSink sink(relays * perRelay);
    const QString loadAtStart = loadAverage();

    BenchService service(sink.baseUrl());
    std::array<QProcess, 2> minimalProcesses;
    std::array<Contender, relays> contenders;
    const std::array<QString, relays> names = {u"cidrelayd"_s, u"minimalrelay"_s,
                                               u"minimalrelay-qt"_s};
    for (int i = 0; i < relays; ++i) {
        Contender& contender = contenders[static_cast<size_t>(i)];
        contender.name = names[static_cast<size_t>(i)];
        contender.outputFile = service.filePath(contender.name + u".out"_s);
        contender.profileFile = profiles + u"/callgrind."_s + contender.name;
        contender.process =
            i == 0 ? &service.process() : &minimalProcesses[static_cast<size_t>(i - 1)];
        contender.process->setStandardOutputFile(contender.outputFile);
        contender.process->setStandardErrorFile(contender.outputFile, QIODevice::Append);
        QStringList wrapper;
        if (callgrind)
            wrapper = {u"valgrind"_s, u"--tool=callgrind"_s,
                       u"--callgrind-out-file="_s + contender.profileFile};
        if (i == 0) {
            contender.port = service.port();
            contender.readyLine = "Listening for caller-ID records";
            service.start(parser.value(u"relay"_s), wrapper);
            continue;
        }
        contender.port = freePort();
        contender.readyLine = "listening on";
        QStringList command =
            wrapper + QStringList{QStringLiteral(MINIMALRELAY_PATH), u"--port"_s,
                                  QString::number(contender.port),   u"--url"_s,
                                  sink.baseUrl() + u"/in"_s,         u"--client"_s,
                                  i == 1 ? u"sockets"_s : u"qt"_s};
        const QString program = command.takeFirst();
        contender.process->start(program, command);
    }
    for (Contender& contender : contenders) {
        if (!contender.waitUntilReady()) {
            std::fprintf(stderr, "floorbench: %s did not start; its output is in %s\n",
                         qPrintable(contender.name), qPrintable(contender.outputFile));
            return 1;
        }
    }
    // Connections opened, files made, code paged in; these records are not counted.
    int next = 0;
    for (Contender& contender : contenders) {
        runRecords(contender.pid(), contender.port, sink, next, warmUpRecords, rate);
        next += warmUpRecords;
        if (callgrind)
            contender.callgrind("-z");
    }

    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < relays; ++turn) {
            Contender& contender = contenders[static_cast<size_t>((round + turn) % relays)];
            const RunFigures steadyRun =
                runRecords(contender.pid(), contender.port, sink, next, steady, rate);
            next += steady;
            if (callgrind)
                contender.callgrind("-d");
            const RunFigures burstRun =
                runRecords(contender.pid(), contender.port, sink, next, burst, 0);
            next += burst;
            if (callgrind)
                contender.callgrind("-d");
            contender.steadyCpu.push_back(steadyRun.cpuMs / steady);
            contender.steadyMedian.push_back(percentile(steadyRun.latencies, 0.5));
            contender.steadyP99.push_back(percentile(steadyRun.latencies, 0.99));
            contender.steadyLost += steadyRun.lost;
            contender.burstCpu.push_back(burstRun.cpuMs / burst);
            contender.burstDrain.push_back(burstRun.drainMs);
            contender.burstLost += burstRun.lost;
        }
    }
    std::array<long, relays> peakKiB{};
    for (int i = 0; i < relays; ++i) {
        Contender& contender = contenders[static_cast<size_t>(i)];
        peakKiB[static_cast<size_t>(i)] = processStatusKiB(contender.pid(), "VmHWM");
        if (callgrind) {
            contender.steadyInstructions = instructionsIn(contender.profileFile + u".1"_s);
            contender.burstInstructions = instructionsIn(contender.profileFile + u".2"_s);
        }
        contender.process->terminate();
    }
    for (Contender& contender : contenders)
        contender.process->waitForFinished(30000);

    std::printf("floorbench: cidrelayd (call log and delivery ledger on) against minimalrelay "
                "(UDP in, one kept-alive GET out, nothing stored) on plain sockets and on Qt's "
                "HTTP client; one sink on loopback\n");
    std::printf("  %d cores; load average %s at the start, %s at the end\n",
                QThread::idealThreadCount(), qPrintable(loadAtStart), qPrintable(loadAverage()));
    if (callgrind) {
        std::printf("  under callgrind, instructions per record (profiles in %s):\n",
                    qPrintable(profiles));
        const auto row = [&contenders](const char* what, qint64 Contender::*count, int records) {
            std::printf("  %-30s", what);
            for (const Contender& contender : contenders)
                std::printf(" %s %.0f", qPrintable(contender.name),
                            static_cast<double>(contender.*count) / records);
            std::printf("; ratios %.2fx %.2fx\n",
                        static_cast<double>(contenders[0].*count) /
                            static_cast<double>(contenders[1].*count),
                        static_cast<double>(contenders[0].*count) /
                            static_cast<double>(contenders[2].*count));
        };
        row(qPrintable(u"steady %1/s (%2 records):"_s.arg(rate).arg(steady)),
            &Contender::steadyInstructions, steady);
        row(qPrintable(u"back to back (%1 records):"_s.arg(burst)), &Contender::burstInstructions,
            burst);
        return 0;
    }
    std::printf("  %d rounds of %d records at %g/s and %d back to back; median of the rounds "
                "[min-max]\n\n",
                rounds, steady, rate, burst);
    std::printf("  %-36s %-22s %-22s %-22s %7s %7s  %-20s\n", "", "cidrelayd", "minimal (plain)",
                "minimal (Qt)", "/plain", "/Qt", "target");
    const auto figures = [&contenders](std::vector<double> Contender::*values) {
        return std::array<const std::vector<double>*, 3>{
            &(contenders[0].*values), &(contenders[1].*values), &(contenders[2].*values)};
    };
    const QString steadyName = u"steady %1/s, "_s.arg(rate);
    printRow(qPrintable(steadyName + u"CPU ms per record"_s), figures(&Contender::steadyCpu),
             "%.3f", 5, "<= 0.5 ms and <= 5x", 0.5);
    printRow(qPrintable(steadyName + u"latency median ms"_s), figures(&Contender::steadyMedian),
             "%.2f", 1.5, "<= 1.5x");
    printRow(qPrintable(steadyName + u"latency p99 ms"_s), figures(&Contender::steadyP99), "%.2f",
             2, "<= 2x");
    const QString burstName = u"%1 back to back, "_s.arg(burst);
    printRow(qPrintable(burstName + u"CPU ms per record"_s), figures(&Contender::burstCpu), "%.3f",
             5, "<= 5x");
    printRow(qPrintable(burstName + u"drained in ms"_s), figures(&Contender::burstDrain), "%.0f", 2,
             "<= 2x");
    const auto lost = [](const Contender& contender) {
        return u"%1, %2"_s.arg(contender.steadyLost).arg(contender.burstLost);
    };
    std::printf("  %-36s %-22s %-22s %-22s %7s %7s  %-20s %s\n", "records lost (steady, burst)",
                qPrintable(lost(contenders[0])), qPrintable(lost(contenders[1])),
                qPrintable(lost(contenders[2])), "", "", "0",
                contenders[0].steadyLost + contenders[0].burstLost == 0 ? "met" : "missed");
    // MB: a million bytes.
    const auto megabytes = [](long kib) {
        return u"%1 MB"_s.arg(static_cast<double>(kib) * 1024 / 1e6, 0, 'f', 1);
    };
    std::printf("  %-36s %-22s %-22s %-22s %7s %7s  %-20s %s\n", "peak memory (VmHWM)",
                qPrintable(megabytes(peakKiB[0])), qPrintable(megabytes(peakKiB[1])),
                qPrintable(megabytes(peakKiB[2])), "", "", "<= 12 MB",
                peakKiB[0] * 1024 <= 12'000'000 ? "met" : "missed");
    return 0;
}
