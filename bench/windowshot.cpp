// SPDX-License-Identifier: MIT
// Takes a screenshot of the whole screen with the window on it, as a user meets it after a few
// calls whose deliveries failed, and prints the window's size against the screen's. Run it on
// a display of the size to check (scripts/screenshots runs it under Xvfb); it uses a temporary
// home, so nothing of the user's is read or written.
//
//   windowshot OUTPUT.png [--custom-page] [--font-size POINTS] [-style Fusion]
//              [--resend | --help-window | --first-start] [--window-only]
#include "app/applicationshell.h"
#include "common/console.h"
#include "intake/udplistener.h"
#include "widgets/helpdialog.h"
#include "widgets/resenddialog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <cstdio>

using namespace Qt::StringLiterals;

// Runs the real application shell inside this process, brings it to the state the options ask for,
// and grabs the screen. The environment is redirected before any Qt application object exists, the
// settings file is complete before the shell starts, and the calls reach the relay as UDP
// datagrams on loopback. A wait that runs out is reported on standard error and the run goes on,
// so there is still a picture to look at; a settings file that cannot be opened, a relay that does
// not start or a PNG that cannot be written ends it with status 1.
int main(int argc, char** argv)
{
    // Declared first so that it is destroyed last: the directory is removed after the shell that
    // keeps its files there.
    QTemporaryDir home;
    for (const auto& [name, path] :
         {std::pair{"HOME", home.path()}, std::pair{"XDG_CONFIG_HOME", home.filePath(u".config"_s)},
          std::pair{"XDG_DATA_HOME", home.filePath(u".local/share"_s)},
          std::pair{"XDG_RUNTIME_DIR", home.path()},
          std::pair{"DBUS_SESSION_BUS_ADDRESS", u"unix:path=/nonexistent"_s}})
        qputenv(name, QFile::encodeName(path));
    QCoreApplication::setApplicationName(u"cidrelay"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(CIDRELAY_VERSION));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(u"output"_s, u"The PNG file to write."_s);
    const QCommandLineOption customPage(u"custom-page"_s, u"Show the custom URL page."_s);
    parser.addOption(customPage);
    const QCommandLineOption fontSize(u"font-size"_s, u"The application's font size."_s,
                                      u"points"_s);
    parser.addOption(fontSize);
    const QCommandLineOption resend(u"resend"_s, u"Show the list of calls not delivered."_s);
    parser.addOption(resend);
    const QCommandLineOption help(u"help-window"_s, u"Show the help (F1)."_s);
    parser.addOption(help);
    const QCommandLineOption firstStart(u"first-start"_s,
                                        u"Start as the first time: no settings, no calls."_s);
    parser.addOption(firstStart);
    const QCommandLineOption windowOnly(u"window-only"_s,
                                        u"Take the window alone, not the whole screen."_s);
    parser.addOption(windowOnly);
    // QApplication has already taken out the options it knows itself, such as -style, so the
    // parser meets only the others.
    parser.process(app);
    // showHelp() ends the process, so from here on there is exactly one output name.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(1);
    // Set before the shell is made, so the window is laid out with this font from the beginning.
    if (parser.isSet(fontSize)) {
        QFont font = QApplication::font();
        font.setPointSize(parser.value(fontSize).toInt());
        QApplication::setFont(font);
    }

    // A web service that is not there, so the deliveries fail.
    quint16 deadPort = 0;
    {
        // Listening without a port number takes one that is free. The end of the block closes the
        // server again, and a connection to that port is then refused at once, not left to time
        // out, unless another program takes it meanwhile.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        deadPort = probe.serverPort();
    }
    QDir().mkpath(home.filePath(u".config/cidrelay"_s));
    QFile settings(home.filePath(u".config/cidrelay/cidrelay.conf"_s));
    // The file is made in every case; with --first-start it stays empty.
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    if (!parser.isSet(firstStart))
        settings.write(
            "[General]\nusing_supplied_url=true\nusing_deluxe_unit=true\n"
            "app=\"Marlix POS\"\ncust_num=\"40125\"\nsupplied_url=\"http://127.0.0.1:" +
            QByteArray::number(deadPort) +
            "/callerid?line=%Line&phone=%Phone&name=%Name\"\nserver=\"http://pos.example/"
            "callerid\"\nparam_line=line\nparam_phone=phone\nparam_name=name\n"
            "generated_url=\"http://pos.example/callerid?line=%Line&phone=%Phone&name="
            "%Name\"\n");
    // Closing writes out what is still buffered, which has to happen before the shell reads the
    // file.
    settings.close();

    ConsoleCapture quiet;
    RelaySetup anyPort;
    // Port 0 lets the system choose a free port, so a relay already running on this computer is
    // not in the way. The calls below ask the shell for the port it got.
    anyPort.port = 0;
    ApplicationShell shell(std::move(anyPort));
    if (const Outcome started = shell.start(); !started) {
        std::fprintf(stderr, "windowshot: %s\n", qPrintable(started.error()));
        return 1;
    }
    QUdpSocket unit;
    const int calls = parser.isSet(firstStart) ? 0 : 6;
    for (int call = 1; call <= calls; ++call)
        unit.writeDatagram("^^<U>000042$0" + QByteArray::number(call % 3 + 1) +
                               " I S 0000 G A1 01/0" + QByteArray::number(call) +
                               " 12:00 PM 555-010" + QByteArray::number(call) +
                               "       JANE DOE\r\n",
                           QHostAddress::LocalHost, shell.relay().port());
    // The relay runs in this thread, so it receives and delivers only while qWaitFor() handles
    // events. With --first-start the count needed is 0 and the wait ends at once.
    if (!QTest::qWaitFor([&] { return shell.relayStatus().failedCount() >= calls; }, 20000))
        std::fprintf(stderr, "windowshot: the deliveries did not fail in time\n");
    // The tab widget is found by its object name, which has to stay the same in the window.
    if (parser.isSet(customPage))
        shell.window().findChild<QTabWidget*>(u"tabView"_s)->setCurrentIndex(1);
    if (!QTest::qWaitForWindowExposed(&shell.window()))
        std::fprintf(stderr, "windowshot: the window was not shown\n");
    QWidget* dialog = nullptr;
    // When both are given, --resend wins over --help-window.
    if (parser.isSet(resend)) {
        if (!QTest::qWaitFor([&shell] { return shell.window().resendButton().isVisible(); }, 20000))
            std::fprintf(stderr, "windowshot: the calls not delivered were not counted\n");
        // click() runs directly connected handlers before it returns, so a dialog they make can be
        // looked up on the next line. The handler must not run the dialog with exec(), which would
        // hold the program here.
        shell.window().resendButton().click();
        dialog = shell.window().findChild<ResendDialog*>();
    } else if (parser.isSet(help)) {
        shell.window().showHelp();
        dialog = shell.window().findChild<HelpDialog*>();
    }
    if (dialog && !QTest::qWaitForWindowExposed(dialog))
        std::fprintf(stderr, "windowshot: the dialog was not shown\n");
    // Exposed means on the screen, not painted to the end; this gives the widgets time to draw.
    QTest::qWait(500);

    QScreen* screen = shell.window().screen();
    // The frame includes the title bar and borders, so "fits" is judged with the decorations
    // counted.
    const QRect window = shell.window().frameGeometry();
    const auto* status = shell.window().findChild<QScrollArea*>(u"statusArea"_s);
    // A child widget's own position is relative to its parent; mapToGlobal() gives the coordinates
    // that can be compared with the screen's.
    const QRect statusOnScreen(status->mapToGlobal(QPoint(0, 0)), status->size());
    const QSize minimum = shell.window().minimumSizeHint();
    // The window has to fit the area that panels leave free, while the status area is held against
    // the whole screen.
    std::printf("screen %dx%d at scale %.1f: window %dx%d at %d,%d (minimum %dx%d); fits: %s; "
                "status area on screen: %s\n",
                screen->geometry().width(), screen->geometry().height(), screen->devicePixelRatio(),
                window.width(), window.height(), window.x(), window.y(), minimum.width(),
                minimum.height(), screen->availableGeometry().contains(window) ? "yes" : "no",
                screen->geometry().contains(statusOnScreen) ? "yes" : "no");
    if (dialog) {
        const QRect frame = dialog->frameGeometry();
        std::printf("dialog %dx%d at %d,%d (minimum %dx%d); fits: %s\n", frame.width(),
                    frame.height(), frame.x(), frame.y(), dialog->minimumSizeHint().width(),
                    dialog->minimumSizeHint().height(),
                    screen->availableGeometry().contains(frame) ? "yes" : "no");
    }
    const QString output = parser.positionalArguments().first();
    // Window 0 stands for the whole screen. With --window-only a rectangle is cut out of it, so
    // whatever lies over the window there, such as a dialog, is in the picture too.
    const QPixmap shot =
        parser.isSet(windowOnly)
            ? screen->grabWindow(0, window.x(), window.y(), window.width(), window.height())
            : screen->grabWindow(0);
    // The format is named, so the file is a PNG whatever its name ends in.
    if (!shot.save(output, "PNG")) {
        std::fprintf(stderr, "windowshot: cannot write %s\n", qPrintable(output));
        return 1;
    }
    return 0;
}
