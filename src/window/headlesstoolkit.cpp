// SPDX-License-Identifier: MIT
#include "window/headlesstoolkit.h"

#include "common/console.h"
#include "window/qttimers.h"

// Keeps switch states as a set of the controls that are on, so a control never set reads as off.
// Alerts become one printed line, and timers die with m_timers, their owner.
void HeadlessToolkit::setOn(Control control, bool on)
{
    if (on)
        m_on.insert(control);
    else
        m_on.remove(control);
}

void HeadlessToolkit::showAlert(const QString& message, const QString& informative)
{
    printLine(message + QStringLiteral(": ") + informative);
}

void HeadlessToolkit::startTimer(std::chrono::milliseconds interval, TimerKind kind,
                                 std::function<void()> action)
{
    startQtTimer(&m_timers, interval, kind, std::move(action));
}
