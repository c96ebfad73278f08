// SPDX-License-Identifier: MIT
// cidrelayd: the relay without a window, for a service manager such as systemd.
#include "app/quitonsignals.h"
#include "app/relay.h"
#include "app/resendfailed.h"
#include "app/servicenotifier.h"
#include "common/calleridunit.h"
#include "common/commandlineprogram.h"
#include "common/privatefiles.h"
#include "window/headlesstoolkit.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

// Checks the command line and then takes one of two ways through the same Relay. With
// --resend-failed it loads the configuration, sends, finishes and returns the status of
// resendFailed(), without calling start() or entering the main event loop. Otherwise it starts the
// relay, runs the event loop until it is told to quit, and calls finish(). The controls are
// declared before the relay, and the notifier and signal watcher after it, so each object outlives
// those that use it.
int main(int argc, char* argv[])
{
    // Before the first file is made: the call log and what is kept for the next start are
    // personal.
    createFilesPrivately();
    // A journal gets every line at once.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    describeProgram(
        parser, u"cidrelayd"_s,
        u"Relays caller-ID records from UDP to the call log and a web service, without a "
        u"window, with the configuration the cidrelay window saved. SIGTERM or SIGINT ends it "
        u"after the records already read are written; SIGHUP loads the settings again. Setting "
        u"retry_for_minutes tries a failed delivery again for that many minutes after the call."_s);
    parser.addOption(
        {u"settings"_s, u"Read the settings from FILE instead of the user's own."_s, u"FILE"_s});
    parser.addOption({u"port"_s, u"Listen on this UDP port (default %1)."_s.arg(callerIdPort),
                      u"PORT"_s, QString::number(callerIdPort)});
    parser.addOption({u"resend-failed"_s,
                      u"Send the calls of the delivery ledger that were not delivered (failed, "
                      u"given up or interrupted) once more, with a line for each outcome, and "
                      u"exit: 0 when every one was delivered. Does not listen for records."_s});
    parser.addOption({u"since"_s,
                      u"With --resend-failed: only calls of the last DURATION (a whole number "
                      u"followed by s, m, h or d, such as 90m or 2d)."_s,
                      u"DURATION"_s});
    parser.process(application);
    std::optional<std::chrono::seconds> since;
    if (parser.isSet(u"since"_s)) {
        since = durationFrom(parser.value(u"since"_s));
        // Refuses both a duration that cannot be read and --since without --resend-failed, where
        // it would have no effect.
        if (!since || !parser.isSet(u"resend-failed"_s)) {
            std::fprintf(stderr,
                         "cidrelayd: --since takes a duration such as 90m or 2d, with "
                         "--resend-failed: %s\n",
                         qPrintable(parser.value(u"since"_s)));
            return 2;
        }
    }
    bool validPort = false;
    const uint port = parser.value(u"port"_s).toUInt(&validPort);
    // The range is checked before the cast below: 65536 is a valid uint but would become port 0 as
    // a quint16.
    if (!validPort || port > 65535) {
        std::fprintf(stderr, "cidrelayd: not a UDP port: %s\n",
                     qPrintable(parser.value(u"port"_s)));
        return 2;
    }

    // The configuration the window saved (or another file of the same format) is loaded into
    // controls held in memory.
    HeadlessToolkit controls;
    RelaySetup setup;
    setup.port = static_cast<quint16>(port);
    setup.settingsFile = parser.value(u"settings"_s);
    setup.service = true;
    Relay relay(controls, std::move(setup));
    if (parser.isSet(u"resend-failed"_s)) {
        relay.loadConfiguration();
        // With --since 2d the limit is the present time less 172800 seconds; without it a null
        // QDateTime is passed.
        const int status = resendFailed(
            relay, since ? QDateTime::currentDateTimeUtc().addSecs(-since->count()) : QDateTime());
        relay.finish();
        return status;
    }
    ServiceNotifier notifier(relay.relayStatus());
    // ready() has to follow the reload, or the service manager would go on taking the service for
    // one that is reloading.
    QuitOnSignals quitOnSignals([&relay, &notifier] {
        notifier.reloading();
        relay.reloadSettings();
        notifier.ready();
    });
    // Returns before ready(), so a relay that did not start is never reported as running.
    if (!relay.start())
        return 1;
    notifier.ready();
    QCoreApplication::exec();
    // Reported before finish(), which still has work to do.
    notifier.stopping();
    relay.finish();
    return 0;
}
