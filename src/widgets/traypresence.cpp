// SPDX-License-Identifier: MIT
#include "widgets/traypresence.h"

#include "common/console.h"
#include "widgets/appidentity.h"
#include "widgets/mainwindow.h"
#include "window/relaystatus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QStyle>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

TrayPresence::TrayPresence(MainWindow& window, const RelayStatus& status, QObject* parent)
    : QObject(parent), m_window(window), m_status(status), m_show(u"&Show"_s), m_quit(u"&Quit"_s)
{
    connect(&m_show, &QAction::triggered, &m_window, &MainWindow::bringToFront);
    // exit(), not quit(): quit() would first ask the hidden window to close, which it refuses.
    connect(&m_quit, &QAction::triggered, qApp, [] { QCoreApplication::exit(0); });
    m_menu.addAction(&m_show);
    m_menu.addAction(&m_quit);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        m_tray->setContextMenu(&m_menu);
        connect(m_tray.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger ||
                        reason == QSystemTrayIcon::DoubleClick)
                        m_window.bringToFront();
                });
        m_window.explainKeepRunning(u"Closing the window leaves cidrelay relaying, with its icon "
                                    u"in the system tray to show the window or quit."_s);
    } else {
        m_window.explainKeepRunning(
            u"This desktop has no system tray: closing the window leaves cidrelay relaying "
            u"unseen; start cidrelay again to show the window, and quit with this box off."_s);
    }
    connect(&status, &RelayStatus::changed, this, &TrayPresence::updateState);
    connect(&m_window, &MainWindow::keepRunningChanged, this, &TrayPresence::updateState);
    // Installed after the filter that saves the settings when the window goes away, so it
    // sees a close first and can keep it from counting as the end.
    m_window.installEventFilter(this);
    updateState();
}

TrayPresence::~TrayPresence() = default;

QString TrayPresence::toolTip() const
{
    // The state and the line that says why, from the same cause.
    if (const std::optional<RelayStatus::Line> notForwarding = m_status.notForwardingLine())
        return u"cidrelay: records are not forwarded\n"_s + notForwarding->text;
    const QString state =
        m_status.deliveriesFailing() ? u"deliveries are failing"_s : u"relaying"_s;
    QString tip = u"cidrelay: %1"_s.arg(state);
    if (const std::optional<RelayStatus::Line> delivery = m_status.lastDelivery())
        tip += u'\n' + delivery->text;
    return tip;
}

void TrayPresence::updateState()
{
    if (!m_tray)
        return;
    m_tray->setIcon(m_status.callsAtRisk()
                        ? m_window.style()->standardIcon(QStyle::SP_MessageBoxWarning)
                        : applicationIcon());
    m_tray->setToolTip(toolTip());
    m_tray->setVisible(m_window.keepsRunningWhenClosed());
}

bool TrayPresence::eventFilter(QObject* watched, QEvent* event)
{
    // A close of the hidden window is the application ending (newer Qt closes the windows
    // on quit), which goes ahead.
    if (watched == &m_window && event->type() == QEvent::Close && m_window.isVisible() &&
        m_window.keepsRunningWhenClosed() && !QCoreApplication::closingDown()) {
        event->ignore();
        m_window.hide();
        printLine(m_tray ? u"The window is closed; cidrelay keeps relaying (its icon in the "
                           u"system tray shows the window or quits)."_s
                         : u"The window is closed; cidrelay keeps relaying (start cidrelay "
                           u"again to show the window)."_s);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
