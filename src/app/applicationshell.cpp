#include "app/applicationshell.h"

#include <QApplication>

ApplicationShell::ApplicationShell(RelaySetup setup) : m_relay(m_window.toolkit(), std::move(setup))
{
    QApplication::setQuitOnLastWindowClosed(
        m_delegate.applicationShouldTerminateAfterLastWindowClosed());
    m_window.attach(controller());
    m_window.showStatus(m_relay.relayStatus());
}

Outcome ApplicationShell::start()
{
    Outcome started = m_relay.start();
    if (started)
        m_window.show();
    return started;
}
