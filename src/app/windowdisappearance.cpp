// SPDX-License-Identifier: MIT
#include "app/windowdisappearance.h"

#include <QCoreApplication>
#include <QEvent>

// Both ways for the window to go, a close event caught by the filter and the application's
// aboutToQuit, lead to wentAway, where the first one wins.
WindowDisappearance::WindowDisappearance(QObject& window, std::function<void()> windowWentAway,
                                         QObject* parent)
    : QObject(parent), m_windowWentAway(std::move(windowWentAway))
{
    window.installEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &WindowDisappearance::wentAway);
}

bool WindowDisappearance::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close)
        wentAway();
    return QObject::eventFilter(watched, event);
}

void WindowDisappearance::wentAway()
{
    if (m_reported)
        return;
    // Set before the callback runs, so a close or quit it sets off itself returns above.
    m_reported = true;
    m_windowWentAway();
}
