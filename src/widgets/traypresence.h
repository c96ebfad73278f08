// SPDX-License-Identifier: MIT
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>

#include <memory>

class MainWindow;
class QSystemTrayIcon;
class RelayStatus;

// Keeps the relay running with its window closed, when the user asks for it: closing the
// window then hides it instead of ending the application. Where the desktop has a system
// tray, an icon there shows the state in its tip and offers Show and Quit; Quit ends the
// application as usual (settings saved, records drained). Without a tray, starting cidrelay
// again shows the window.
class TrayPresence : public QObject
{
    Q_OBJECT

public:
    TrayPresence(MainWindow& window, const RelayStatus& status, QObject* parent = nullptr);
    ~TrayPresence() override;

    bool trayAvailable() const { return m_tray != nullptr; }
    QAction& showAction() { return m_show; }
    QAction& quitAction() { return m_quit; }
    // The tray icon's tip.
    QString toolTip() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateState();

    MainWindow& m_window;
    const RelayStatus& m_status;
    QAction m_show;
    QAction m_quit;
    QMenu m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};
