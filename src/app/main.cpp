#include "app/applicationshell.h"
#include "app/commandline.h"
#include "app/onecopyperuser.h"
#include "app/quitonsignals.h"
#include "common/console.h"
#include "common/privatefiles.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// Shows why this copy does not start and ends with status 1 once the message is dismissed.
int cannotStart(const QString& message, const QString& advice)
{
    QuitOnSignals quitOnSignals;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("cidrelay"), message, QMessageBox::Ok);
    box.setInformativeText(advice);
    QObject::connect(&box, &QMessageBox::finished, qApp, &QCoreApplication::quit);
    box.open();
    QApplication::exec();
    return 1;
}

// Says that another copy runs and ends with status 1 once the message is dismissed.
int anotherCopyRuns(const OneCopyPerUser& oneCopy)
{
    const QString message =
        QStringLiteral("cidrelay is already running for this user; this copy ends and leaves the "
                       "settings as they are (lock: %1).")
            .arg(oneCopy.lockFileName());
    printLine(message);
    return cannotStart(message, QStringLiteral("Use the cidrelay window that is already open."));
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

    // Before the first file is made: the call log, the settings and the lock are personal.
    createFilesPrivately();
    QApplication application(argc, argv);
    const OneCopyPerUser oneCopy;
    if (!oneCopy.isOnlyCopy())
        return anotherCopyRuns(oneCopy);
    QString refusal;
    {
        ApplicationShell shell;
        const Outcome started = shell.start();
        if (started) {
            application.exec();
            // However the event loop ended (window closed, quit, termination signal), the
            // records already read are handled and written and the requests get their time.
            shell.finish();
            return 0;
        }
        refusal = started.error();
    }
    // The window that never started is gone first, so nothing of it is saved.
    return cannotStart(refusal,
                       QStringLiteral("Close the other cidrelay window, or stop cidrelayd, "
                                      "that uses this call log."));
}
