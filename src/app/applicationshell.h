// SPDX-License-Identifier: MIT
#pragma once

#include "app/appdelegate.h"
#include "app/relay.h"
#include "app/settingsautosave.h"
#include "app/showwindowrequests.h"
#include "app/windowdisappearance.h"
#include "widgets/desktopnotifications.h"
#include "widgets/mainwindow.h"
#include "widgets/traypresence.h"

// The running application: its one window with the relay behind the window's controller, the
// delegate, and the ways it ends. Needs the QApplication; termination signals are the
// program's, which watches for them from its start to its end.
class ApplicationShell
{
public:
    // `tray`: whether the desktop shows tray icons, as it says unless a test stands in for it.
    explicit ApplicationShell(RelaySetup setup = {}, SystemTray tray = SystemTray::AsTheDesktopHas);

    // Runs the start-up sequence and shows the window where it was last; fails, having shown
    // nothing, when the relay cannot start (another relay writes its call log).
    Outcome start();
    // Ends the relay once the event loop has ended; a second start meanwhile waits for it.
    void finish();

    MainWindow& window() { return m_window; }
    Relay& relay() { return m_relay; }
    ViewController& controller() { return m_relay.controller(); }
    RelayStatus& relayStatus() { return m_relay.relayStatus(); }
    TrayPresence& tray() { return m_tray; }

    SettingsAutosave& settingsAutosave() { return m_autosave; }

private:
    void windowWentAway();
    // From now on, each change of a setting is saved soon after it is made.
    void startSavingChanges();
    void saveChangedSettings();

    AppDelegate m_delegate;
    MainWindow m_window;
    Relay m_relay;
    // The settings are saved when the window goes away, or when the application ends first.
    WindowDisappearance m_disappearance{m_window, [this] { windowWentAway(); }};
    // And soon after each change, once the application has started.
    SettingsAutosave m_autosave{[this] { saveChangedSettings(); }};
    // After the above: with the user's choice, a close hides the window and is no end.
    TrayPresence m_tray;
    DesktopNotifications m_notifications{m_relay.relayStatus()};
    ShowWindowRequests m_showRequests;
};
