// SPDX-License-Identifier: MIT
#include "widgets/traypresence.h"

#include "common/console.h"
#include "widgets/appidentity.h"
#include "widgets/closequestion.h"
#include "widgets/mainwindow.h"
#include "window/relaystatus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

using namespace Qt::StringLiterals;

TrayPresence::TrayPresence(MainWindow& window, const RelayStatus& status, SystemTray tray,
                           QObject* parent)
    : QObject(parent), m_window(window), m_status(status), m_show(u"&Show"_s)
{
    connect(&m_show, &QAction::triggered, &m_window, &MainWindow::bringToFront);
    m_menu.addAction(&m_show);
    m_menu.addAction(&m_window.quitAction());
    const bool trayShown = tray == SystemTray::AsTheDesktopHas
                               ? QSystemTrayIcon::isSystemTrayAvailable()
                               : tray == SystemTray::Present;
    if (trayShown) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        m_tray->setContextMenu(&m_menu);
        connect(m_tray.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger ||
                        reason == QSystemTrayIcon::DoubleClick)
                        m_window.bringToFront();
                });
        m_window.explainKeepRunning(u"Closing the window leaves cidrelay relaying, with its icon "
                                    u"in the system tray to show the window or quit. Ctrl+Q "
                                    u"quits."_s);
    } else {
        m_window.explainKeepRunning(
            u"This desktop has no system tray: closing the window minimises it and cidrelay "
            u"keeps relaying. Ctrl+Q quits."_s);
    }
    connect(&status, &RelayStatus::changed, this, &TrayPresence::updateState);
    connect(&m_window, &MainWindow::keepRunningChanged, this, &TrayPresence::updateState);
    // On the application, so it sees a close of the window before the window's own filters (the
    // one that saves the settings when the window goes away among them) and can keep it from
    // counting as the end; and sees a quit, which closes the windows after its event: those
    // closes are the end, whatever closing the window does otherwise.
    qApp->installEventFilter(this);
    updateState();
}

TrayPresence::~TrayPresence() = default;

QAction& TrayPresence::quitAction()
{
    return m_window.quitAction();
}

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
    if (event->type() == QEvent::Quit && watched == qApp) {
        m_quitting = true;
        // A quit that something else calls off leaves the window as it was.
        QTimer::singleShot(0, this, [this] { m_quitting = false; });
        return false;
    }
    // A close of the hidden window is the application ending, which goes ahead.
    if (watched == &m_window && event->type() == QEvent::Close && m_window.isVisible() &&
        !m_quitting && !QCoreApplication::closingDown() && !letCloseEnd()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TrayPresence::letCloseEnd()
{
    // Asked once, where the tray can take the window: the close would stop caller ID.
    if (m_tray && !m_window.keepsRunningWhenClosed() && !m_window.closeQuestionAnswered()) {
        switch (askWhetherToKeepRelaying(&m_window)) {
        case CloseAnswer::StayOpen:
            return false;
        case CloseAnswer::Quit:
            m_window.setCloseQuestionAnswered(true);
            return true;
        case CloseAnswer::KeepRelaying:
            m_window.setCloseQuestionAnswered(true);
            m_window.setKeepsRunningWhenClosed(true);
            break;
        }
    }
    if (!m_window.keepsRunningWhenClosed())
        return true;
    if (m_tray) {
        m_window.hide();
        printLine(u"The window is closed; cidrelay keeps relaying (its icon in the system tray "
                  u"shows the window or quits)."_s);
    } else {
        // Nowhere to bring it back from: it stays on the taskbar.
        m_window.showMinimized();
        printLine(u"The window is minimised; cidrelay keeps relaying (Ctrl+Q in the window "
                  u"quits)."_s);
    }
    return false;
}
