// SPDX-License-Identifier: MIT
#pragma once

#include "window/failurenotices.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <optional>

class RelayStatus;

// Tells the desktop, through the freedesktop Notifications service on the session bus, when
// calls stop reaching the web service, why, and when they do again (see FailureNotices for how
// often); each notice offers to open the window. When
// no bus or no such service answers, nothing is shown and nothing else happens. The bus is
// reached only for the first notice, so a relay whose deliveries work never waits for it.
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifications(
        const RelayStatus& status,
        std::function<QDBusConnection()> bus = &QDBusConnection::sessionBus,
        std::function<FailureNotices::Clock::time_point()> now = &FailureNotices::Clock::now,
        QObject* parent = nullptr);

    // Shows the notice held back for the minimum gap, once it is due; its timer calls it.
    void showDueNotice();

Q_SIGNALS:
    // The user chose a notice's action: the window should come up.
    void openWindowAsked();

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);

private:
    void statusChanged();
    void show(const FailureNotices::Notice& notice);
    void waitForHeldNotice();

    FailureNotices m_notices;
    std::function<QDBusConnection()> m_connect;
    std::optional<QDBusConnection> m_bus;
    std::function<FailureNotices::Clock::time_point()> m_now;
    QTimer m_dueTimer;
    // The notice on screen, which the next one replaces (or closes, once calls get through).
    uint m_shownId = 0;
    bool m_shownFailing = false;
};
