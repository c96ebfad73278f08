#include "app/applicationshell.h"

#include <QApplication>

ApplicationShell::ApplicationShell()
{
    QApplication::setQuitOnLastWindowClosed(
        m_delegate.applicationShouldTerminateAfterLastWindowClosed());
    m_window.attach(controller());
}

void ApplicationShell::start()
{
    controller().viewDidLoad();
    m_window.show();
}
