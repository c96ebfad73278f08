#include "app/applicationshell.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    ApplicationShell shell;
    shell.start();
    application.exec();
    // However the event loop ended (window closed, quit, termination signal), the records
    // already read are handled and written and the requests get their time.
    shell.finish();
    return 0;
}
