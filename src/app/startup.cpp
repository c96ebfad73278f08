// SPDX-License-Identifier: MIT
// The controller's start-up sequence, once the window is loaded, and what happens when the
// window goes away.
#include "calllog/calllog.h"
#include "window/viewcontroller.h"

#include <chrono>

void ViewController::viewDidLoad()
{
    for (const Control field : builderFields)
        m_toolkit.listenForEvents(field);
    // A failure prints its own line; start-up goes on either way.
    m_parts.callLog.createDatabase();
    startListening();
    if (loadSettings()) {
        const bool supplied = rbPastedUrl.isOn();
        const bool deluxe = rbDeluxeUnit.isOn();
        // The unit-type rule turns the source to custom; the source rule then puts back the
        // stored one with the states that go with it.
        applyUnitType(deluxe);
        applyUrlSource(supplied);
    } else {
        // A first start: the customer-number controls follow the application shown, as they
        // do whenever it is chosen.
        cbApp_change();
    }
    // None of what follows reads a setting, so it runs on a first start too: the log shows
    // the calls kept so far, and repeats are purged from the first datagram on.
    fillLogFromDatabase();
    m_toolkit.listenForEvents(Control::tabView);
    m_toolkit.selectPage(rbPastedUrl.isOn() ? suppliedUrlPage : customUrlPage);
    m_toolkit.startTimer(std::chrono::seconds(1), Toolkit::TimerKind::Repeating,
                         [this] { dups_timer_tick(); });
}

void ViewController::viewDidDisappear()
{
    saveSettings();
}
