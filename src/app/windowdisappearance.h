// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>

// Reports, exactly once, that the application's window went away: when the window closes or,
// when the application quits without closing it first (quit from a menu, a termination
// signal), just before the event loop ends. Settings saved there survive however the
// application was ended.
class WindowDisappearance : public QObject
{
    Q_OBJECT

public:
    WindowDisappearance(QObject& window, std::function<void()> windowWentAway,
                        QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wentAway();

    std::function<void()> m_windowWentAway;
    bool m_reported = false;
};
