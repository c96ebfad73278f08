// SPDX-License-Identifier: MIT
#include "app/applicationshell.h"

#include "app/onecopyperuser.h"
#include "app/windowsettings.h"
#include "calllog/dbmanager.h"
#include "widgets/appidentity.h"
#include "window/settingkeys.h"

#include <QApplication>

// Joins the window, the relay and the desktop parts, and decides when settings are written. The
// constructor hands the window its controller, the relay's status and, where there is one, the
// delivery ledger. start() loads the window's settings, starts the relay, and only then shows the
// window and begins to watch for changes, so that loading is not itself taken for a change. Later
// writes go through saveChangedSettings(), or through windowWentAway() when the window disappears.
ApplicationShell::ApplicationShell(RelaySetup setup, SystemTray tray)
    : m_relay(m_window.toolkit(), std::move(setup)), m_tray(m_window, m_relay.relayStatus(), tray),
      m_showRequests(OneCopyPerUser::lockFile(), [this] { m_window.bringToFront(); })
{
    QApplication::setQuitOnLastWindowClosed(
        m_delegate.applicationShouldTerminateAfterLastWindowClosed());
    // Taskbars match the window to its menu entry and show the entry's icon.
    QGuiApplication::setDesktopFileName(desktopAppId);
    QApplication::setWindowIcon(applicationIcon());
    m_window.setStoragePaths(
        {m_relay.settingsStore().fileName(),
         DBManager::shared().pathToDatabase.value_or(QStringLiteral("(no place for it)")),
         m_relay.deliveryLedger() ? m_relay.deliveryLedger()->path() : QString()});
    // A second start that comes while this copy ends waits for it instead of asking it.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &m_showRequests,
                     &ShowWindowRequests::close);
    m_window.attach(controller());
    m_window.showStatus(m_relay.relayStatus());
    if (DeliveryLedger* ledger = m_relay.deliveryLedger())
        m_window.offerResend(*ledger, m_relay.forwarder());
    QObject::connect(&m_notifications, &DesktopNotifications::openWindowAsked, &m_window,
                     &MainWindow::bringToFront);
    QObject::connect(&m_window, &MainWindow::retryForChanged, &m_window,
                     [this](int minutes) { m_relay.setRetryFor(std::chrono::minutes(minutes)); });
}

Outcome ApplicationShell::start()
{
    loadWindowSettings(m_window, m_relay.settingsStore());
    Outcome started = m_relay.start();
    if (started) {
        m_window.show();
        startSavingChanges();
    }
    return started;
}

void ApplicationShell::startSavingChanges()
{
    m_window.toolkit().setChangeReceiver([this](Control control) {
        // Controls that hold no setting of the file change without causing a write.
        if (holdsFileSetting(control))
            m_autosave.changed();
    });
    QObject::connect(&m_window, &MainWindow::keepRunningChanged, &m_autosave,
                     [this] { m_autosave.changed(); });
    // The constructor connects the same signal to the relay; that connection applies the new
    // value, this one has it saved.
    QObject::connect(&m_window, &MainWindow::retryForChanged, &m_autosave,
                     [this] { m_autosave.changed(); });
}

void ApplicationShell::saveChangedSettings()
{
    // Written with the configuration, in the same file.
    saveWindowSettings(m_window, m_relay.settingsStore());
    controller().saveChangedSettings();
}

void ApplicationShell::finish()
{
    // aboutToQuit may have closed this already, so close() has to bear being called twice.
    m_showRequests.close();
    m_relay.finish();
}

void ApplicationShell::windowWentAway()
{
    // Written with the configuration, in the same file.
    saveWindowSettings(m_window, m_relay.settingsStore());
    controller().viewDidDisappear();
    // Last, when both writes above are done, so a change still waiting to be saved is already in
    // the file.
    m_autosave.savedElsewhere();
}
