// SPDX-License-Identifier: MIT
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>

#include <memory>

class MainWindow;
class QSystemTrayIcon;
class RelayStatus;

// Whether the desktop shows tray icons: as it says, or, where a test stands in for a desktop,
// one way or the other.
enum class SystemTray { AsTheDesktopHas, Present, Absent };

// Keeps the relay running with its window closed, when the user asks for it: closing the
// window then hides it (to the system tray) or, on a desktop without a tray, minimises it,
// instead of ending the application. Where the desktop has a tray, an icon there shows the
// state in its tip and offers Show and Quit, and the first close that would end the relay asks
// whether to keep relaying instead. Quit (also Ctrl+Q in the window) ends the application as
// usual (settings saved, records drained), as does any quit of the application.
class TrayPresence : public QObject
{
    Q_OBJECT

public:
    TrayPresence(MainWindow& window, const RelayStatus& status,
                 SystemTray tray = SystemTray::AsTheDesktopHas, QObject* parent = nullptr);
    ~TrayPresence() override;

    bool trayAvailable() const { return m_tray != nullptr; }
    QAction& showAction() { return m_show; }
    QAction& quitAction();
    // The tray icon's tip.
    QString toolTip() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateState();
    // The user closed the window: whether the close goes ahead (the application ends).
    bool letCloseEnd();

    MainWindow& m_window;
    const RelayStatus& m_status;
    QAction m_show;
    QMenu m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    // A quit of the application is closing the windows.
    bool m_quitting = false;
};
