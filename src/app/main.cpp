#include "window/viewcontroller.h"
#include "window/widgets/mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    MainWindow window;
    ViewController controller(window);
    window.attach(controller);
    window.show();
    return application.exec();
}
