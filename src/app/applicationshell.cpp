#include "app/applicationshell.h"

#include <QApplication>

ApplicationShell::ApplicationShell()
{
    QApplication::setQuitOnLastWindowClosed(
        m_delegate.applicationShouldTerminateAfterLastWindowClosed());
    m_window.attach(m_controller);
}

void ApplicationShell::start()
{
    m_controller.viewDidLoad();
    m_window.show();
}
