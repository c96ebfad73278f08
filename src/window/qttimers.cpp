// SPDX-License-Identifier: MIT
#include "window/qttimers.h"

#include <QTimer>

// Runs an action on a QTimer, once or repeatedly.
void startQtTimer(QObject* owner, std::chrono::milliseconds interval, Toolkit::TimerKind kind,
                  std::function<void()> action)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(interval);
    timer->setSingleShot(kind == Toolkit::TimerKind::OneShot);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
        // Deletion waits for the event loop, so the timer and the action it holds outlast this
        // call.
        if (timer->isSingleShot())
            timer->deleteLater();
        action();
    });
    timer->start();
}
