#include "app/applicationshell.h"
#include "app/commandline.h"
#include "app/onecopyperuser.h"
#include "app/quitonsignals.h"
#include "common/console.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// Says that another copy runs and ends with status 1 once the message is dismissed.
int anotherCopyRuns(const OneCopyPerUser& oneCopy)
{
    const QString message =
        QStringLiteral("cidrelay is already running for this user; this copy ends and leaves the "
                       "settings as they are (lock: %1).")
            .arg(oneCopy.lockFileName());
    printLine(message);
    QuitOnSignals quitOnSignals;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("cidrelay"), message, QMessageBox::Ok);
    box.setInformativeText(QStringLiteral("Use the cidrelay window that is already open."));
    QObject::connect(&box, &QMessageBox::finished, qApp, &QCoreApplication::quit);
    box.open();
    QApplication::exec();
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> answered = answerHelpOrVersion(
            argc, argv, QStringLiteral("cidrelay"),
            QStringLiteral("Relays caller-ID records from a networked caller-ID unit (UDP port "
                           "3520) to the call log and a web service. The configuration is made in "
                           "its window.")))
        return *answered;

    QApplication application(argc, argv);
    const OneCopyPerUser oneCopy;
    if (!oneCopy.isOnlyCopy())
        return anotherCopyRuns(oneCopy);
    ApplicationShell shell;
    shell.start();
    application.exec();
    // However the event loop ended (window closed, quit, termination signal), the records
    // already read are handled and written and the requests get their time.
    shell.finish();
    return 0;
}
