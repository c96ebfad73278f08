#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into an ordinary quit of the event loop, so the application ends
// as if quit from its menu and its settings are saved. A second signal ends the process at
// once, should that ordinary end hang. One instance at a time; the previous handlers come
// back when it is destroyed.
class QuitOnSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitOnSignals(QObject* parent = nullptr);
    ~QuitOnSignals() override;

private:
    void signalArrived();

    QSocketNotifier* m_notifier = nullptr;
};
