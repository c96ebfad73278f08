#pragma once

#include "app/appdelegate.h"
#include "app/quitonsignals.h"
#include "app/relay.h"
#include "app/windowdisappearance.h"
#include "widgets/mainwindow.h"

// The running application: its one window with the relay behind the window's controller, the
// delegate, and the ways it ends. Needs the QApplication.
class ApplicationShell
{
public:
    explicit ApplicationShell(RelaySetup setup = {});

    // Runs the start-up sequence and shows the window; fails, having shown nothing, when the
    // relay cannot start (another relay writes its call log).
    Outcome start();
    // Ends the relay once the event loop has ended.
    void finish() { m_relay.finish(); }

    MainWindow& window() { return m_window; }
    Relay& relay() { return m_relay; }
    ViewController& controller() { return m_relay.controller(); }

private:
    AppDelegate m_delegate;
    QuitOnSignals m_quitOnSignals;
    MainWindow m_window;
    Relay m_relay;
    // The settings are saved when the window goes away, or when the application ends first.
    WindowDisappearance m_disappearance{m_window, [this] { controller().viewDidDisappear(); }};
};
