#include "app/applicationshell.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    ApplicationShell shell;
    shell.start();
    application.exec();
    // However the event loop ended (window closed, quit, termination signal).
    return 0;
}
