// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into an ordinary quit of the event loop, so the application ends
// as if quit from its menu and its settings are saved. A signal that comes while no event loop
// runs waits for the next one, so a program that keeps one instance from its start to its end
// never loses one. A second signal ends the process at once, should that ordinary end hang.
// Given a hang-up action, SIGHUP runs it on the event loop (a service re-reads its
// configuration). One instance at a time; the previous handlers come back when it is
// destroyed.
class QuitOnSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitOnSignals(std::function<void()> onHangUp = {}, QObject* parent = nullptr);
    ~QuitOnSignals() override;

    // Whether SIGINT or SIGTERM came, for a wait outside the event loop; once it says so, the
    // next signal ends the process at once, as after a quit.
    bool quitAsked();

private:
    void signalArrived();
    // Reads what the handler wrote, runs the hang-up action for SIGHUP, and notes a quit.
    void readSignals();

    std::function<void()> m_onHangUp;
    QSocketNotifier* m_notifier = nullptr;
    bool m_quitAsked = false;
};
