// SPDX-License-Identifier: MIT
#include "app/applicationshell.h"
#include "app/commandline.h"
#include "app/desktopsession.h"
#include "app/onecopyperuser.h"
#include "app/quitonsignals.h"
#include "app/showwindowrequests.h"
#include "common/console.h"
#include "common/privatefiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>

namespace {

// How long the copy that runs has to show its window.
constexpr std::chrono::seconds showAnswerTimeout{2};
// How long a start waits for a copy that is ending (its records handled, its requests given
// their time) before it says that cidrelay runs.
constexpr std::chrono::seconds endingCopyWait{10};

QString alreadyRunningLine(const OneCopyPerUser& oneCopy)
{
    return QStringLiteral("cidrelay is already running for this user; this copy ends and leaves "
                          "the settings as they are (lock: %1).")
        .arg(oneCopy.lockFileName());
}

// Shows why this copy does not start and ends with status 1 once the message is dismissed, or
// once SIGTERM or SIGINT comes.
int cannotStart(const QString& message, const QString& advice)
{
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
    const QString message = alreadyRunningLine(oneCopy);
    printLine(message);
    return cannotStart(message, QStringLiteral("Use the cidrelay window that is already open."));
}

// Another copy holds the lock: it is asked to show its window, and this one ends. A copy that
// is ending is waited for, and then this one runs, unless SIGTERM or SIGINT comes meanwhile.
// Returns the exit status when this copy ends here.
std::optional<int> handOverToRunningCopy(OneCopyPerUser& oneCopy, QuitOnSignals& quitOnSignals)
{
    QElapsedTimer waiting;
    waiting.start();
    bool toldOfWait = false;
    while (!oneCopy.waitForLock(std::chrono::milliseconds(0))) {
        switch (askRunningCopyToShow(oneCopy.lockFileName(), showAnswerTimeout)) {
        case RunningCopy::Shown:
            printLine(alreadyRunningLine(oneCopy));
            return 1;
        case RunningCopy::Silent:
            return anotherCopyRuns(oneCopy);
        case RunningCopy::NotThere:
            break;
        }
        if (quitOnSignals.quitAsked())
            return 1;
        if (std::chrono::milliseconds(waiting.elapsed()) >= endingCopyWait)
            return anotherCopyRuns(oneCopy);
        if (!toldOfWait) {
            printLine(QStringLiteral("Another copy of cidrelay is ending; this one waits for it "
                                     "(up to %1 s).")
                          .arg(endingCopyWait.count()));
            toldOfWait = true;
        }
        oneCopy.waitForLock(std::chrono::milliseconds(200));
    }
    return std::nullopt;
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
    const std::unique_ptr<QApplication> application = applicationOnDesktop(argc, argv);
    // From here to the end, SIGTERM and SIGINT end whichever event loop runs: the window's or
    // the refusal's. One that comes between two of them waits for the next, so none is lost.
    QuitOnSignals quitOnSignals;
    OneCopyPerUser oneCopy;
    if (!oneCopy.isOnlyCopy()) {
        if (const std::optional<int> status = handOverToRunningCopy(oneCopy, quitOnSignals))
            return *status;
    }
    QString refusal;
    {
        ApplicationShell shell;
        const Outcome started = shell.start();
        if (started) {
            QApplication::exec();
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
