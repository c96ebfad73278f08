#include "app/applicationshell.h"

#include <QApplication>

ApplicationShell::ApplicationShell()
{
    QApplication::setQuitOnLastWindowClosed(
        m_delegate.applicationShouldTerminateAfterLastWindowClosed());
    m_window.attach(controller());
    m_window.showStatus(m_relay.relayStatus());
}

void ApplicationShell::start()
{
    controller().viewDidLoad();
    m_window.show();
}
