// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into an ordinary quit of the event loop, so the application ends
// as if quit from its menu and its settings are saved. A second signal ends the process at
// once, should that ordinary end hang. Given a hang-up action, SIGHUP runs it on the event
// loop (a service re-reads its configuration). One instance at a time; the previous handlers
// come back when it is destroyed.
class QuitOnSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitOnSignals(std::function<void()> onHangUp = {}, QObject* parent = nullptr);
    ~QuitOnSignals() override;

private:
    void signalArrived();

    std::function<void()> m_onHangUp;
    QSocketNotifier* m_notifier = nullptr;
};
