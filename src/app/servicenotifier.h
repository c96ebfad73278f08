// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class RelayStatus;

// Tells the service manager how the relay is doing: ready once it listens, reloading and ready
// again around a new configuration, stopping at the end, and in between a status line with the
// counts and the last delivery (at most once a second, however many records arrive). When the
// manager asks for keep-alive pings (WatchdogSec=), they come from the event loop, so a relay
// whose loop hangs is restarted. Without a service manager, or in a build without libsystemd,
// nothing is sent.
class ServiceNotifier : public QObject
{
    Q_OBJECT

public:
    // Takes one notification, such as "READY=1\nSTATUS=...".
    using Send = std::function<void(const QByteArray& state)>;

    // To the service manager that started this process (NOTIFY_SOCKET), pinging as often as it
    // asks (WATCHDOG_USEC).
    explicit ServiceNotifier(const RelayStatus& status);
    // To `sender`, pinging every half of a non-zero `watchdog`.
    ServiceNotifier(const RelayStatus& status, Send sender, std::chrono::microseconds watchdog,
                    std::chrono::milliseconds statusInterval = std::chrono::seconds(1));

    // Whether this build can reach systemd at all.
    static bool supported();

    void ready();
    void reloading();
    void stopping();

private:
    void statusChanged();
    void statusPauseEnded();
    QByteArray statusLine() const;
    void send(const QByteArray& state);

    const RelayStatus& m_status;
    Send m_send;
    // While it runs, a change of the status waits for its end.
    QTimer m_statusPause;
    bool m_statusWaiting = false;
    QTimer m_watchdog;
};
