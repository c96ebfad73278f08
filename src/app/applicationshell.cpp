#include "app/applicationshell.h"

#include <QApplication>

ApplicationShell::ApplicationShell(RelaySetup setup) : m_relay(m_window.toolkit(), std::move(setup))
{
    QApplication::setQuitOnLastWindowClosed(
        m_delegate.applicationShouldTerminateAfterLastWindowClosed());
    m_window.attach(controller());
    m_window.showStatus(m_relay.relayStatus());
}

void ApplicationShell::start()
{
    m_relay.start();
    m_window.show();
}
