// SPDX-License-Identifier: MIT
// The window application as its user has it, for the tests that end it as a power cut would:
// it starts on the UDP port of its first argument and, given a second, types that text into
// the supplied URL field key by key, as the user would. It says "Started." and "Typed." when
// it has, and runs until it is ended (SIGTERM as for the window application).
#include "app/applicationshell.h"
#include "app/quitonsignals.h"
#include "common/console.h"
#include "common/privatefiles.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    createFilesPrivately();
    QApplication application(argc, argv);
    // SIGTERM ends it as it ends the window application.
    QuitOnSignals quitOnSignals;
    const QStringList arguments = QApplication::arguments();
    RelaySetup setup;
    setup.port = arguments.value(1).toUShort();
    ApplicationShell shell(std::move(setup));
    if (const Outcome started = shell.start(); !started) {
        printLine(started.error());
        return 1;
    }
    printLine(u"Started."_s);
    if (arguments.size() > 2) {
        QTest::keyClicks(shell.window().toolkit().widget(Control::tbSuppliedUrl), arguments.at(2));
        printLine(u"Typed."_s);
    }
    const int status = QApplication::exec();
    shell.finish();
    return status;
}
