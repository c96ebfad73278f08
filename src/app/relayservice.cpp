/*
 * Runs the relay without a window by driving the controller that a window would otherwise serve,
 * with a headless toolkit holding the control values. Starting takes the port, prepares the call
 * log, loads the configuration and then begins a one-second tick; reloading repeats only the
 * configuration step. Both go through the same loading method, which copies the settings into the
 * controls and tells its caller by the result which line to print.
 */
#include "app/relayservice.h"

#include "app/servicepassword.h"
#include "calllog/calllog.h"
#include "common/console.h"
#include "intake/udplistener.h"
#include "settings/settingsbinding.h"
#include "settings/settingsstore.h"

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;

RelayService::RelayService(QString settingsFile, quint16 port)
    : m_settingsFile(std::move(settingsFile))
{
    m_relay.controller().listenPort = port;
}

bool RelayService::start()
{
    ViewController& controller = m_relay.controller();
    // The steps of the window's start-up that matter without a window. Listening comes first,
    // so the port is taken at once; no datagram is handled before all steps are done.
    controller.startListening();
    // The missing socket is the sign that listening failed. Returning here leaves the call log,
    // the controls and the timer untouched.
    if (!controller._socket)
        return false;
    printLine(
        u"Listening for caller-ID records on UDP port %1."_s.arg(controller._socket->localPort()));
    m_relay.callLog().createDatabase();
    // A missing configuration does not fail the start: the relay keeps running and can get one
    // through reload().
    if (!loadConfiguration())
        printLine(u"No saved configuration in %1: records are logged but not forwarded."_s.arg(
            settingsFileName()));
    m_controls.startTimer(std::chrono::seconds(1), Toolkit::TimerKind::Repeating,
                          [&controller] { controller.dups_timer_tick(); });
    return true;
}

void RelayService::reload()
{
    if (loadConfiguration())
        printLine(u"Settings loaded again from %1."_s.arg(settingsFileName()));
    else
        printLine(u"No saved configuration in %1: the configuration in use stays."_s.arg(
            settingsFileName()));
}

bool RelayService::loadConfiguration()
{
    std::unique_ptr<SettingsStore> store = m_settingsFile.isEmpty()
                                               ? std::make_unique<SettingsStore>()
                                               : std::make_unique<SettingsStore>(m_settingsFile);
    // Returns before the password control is set, so a load that finds nothing keeps the password
    // in use too.
    if (!SettingsBinding(m_controls, *store).load())
        return false;
    m_controls.setText(Control::tbPassword,
                       loadServicePassword(m_controls.isOn(Control::ckbUseAuth)));
    return true;
}

QString RelayService::settingsFileName() const
{
    return m_settingsFile.isEmpty() ? SettingsStore().fileName() : m_settingsFile;
}
