// SPDX-License-Identifier: MIT
// Window benchmark: starts the window application as a real process (offscreen, no session
// bus, a temporary home with an empty call log) several times and measures the time from
// start until its window is up and answers a second start, and its peak memory then.
//
//   windowbench [--runs N]
#include "app/showwindowrequests.h"
#include "testenvironment.h"
#include "timings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    TestEnvironment environment;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runsOption(u"runs"_s, u"How many starts."_s, u"N"_s, u"5"_s);
    parser.addOption(runsOption);
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());

    std::vector<double> startMs;
    std::vector<double> peaks;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        const QString runtime = home.filePath(u"runtime"_s);
        QDir().mkpath(runtime);
        QProcessEnvironment processEnvironment;
        processEnvironment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        processEnvironment.insert(u"HOME"_s, home.path());
        processEnvironment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u".config"_s));
        processEnvironment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        processEnvironment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        processEnvironment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QString lock = home.filePath(u".config/cidrelay/cidrelay.lock"_s);

        QProcess window;
        window.setProcessEnvironment(processEnvironment);
        window.setStandardOutputFile(QProcess::nullDevice());
        const Clock::time_point started = Clock::now();
        window.start(QStringLiteral(CIDRELAY_PATH));
        if (!window.waitForStarted()) {
            std::fprintf(stderr, "windowbench: cidrelay did not start\n");
            return 1;
        }
        // Up once it shows its window on request, as it does for a second start.
        bool up = false;
        while (!up && Clock::now() - started < std::chrono::seconds(30)) {
            up = askRunningCopyToShow(lock, std::chrono::milliseconds(500)) == RunningCopy::Shown;
            if (!up)
                QThread::msleep(2);
        }
        if (!up) {
            std::fprintf(stderr, "windowbench: the window did not come up in 30 s\n");
            return 1;
        }
        startMs.push_back(milliseconds(Clock::now() - started));
        peaks.push_back(static_cast<double>(peakKiB(window.processId())));
        ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
        window.waitForFinished(30000);
    }
    std::printf("start to window up (%d runs): min %.0f ms, median %.0f ms, max %.0f ms\n", runs,
                percentile(startMs, 0), percentile(startMs, 0.5), percentile(startMs, 1));
    std::printf("peak memory once up: min %.0f KiB, median %.0f KiB, max %.0f KiB\n",
                percentile(peaks, 0), percentile(peaks, 0.5), percentile(peaks, 1));
    return 0;
}
