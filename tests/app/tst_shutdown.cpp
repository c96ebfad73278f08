// SPDX-License-Identifier: MIT
// How the application ends: termination signals quit the event loop like a menu quit, and the
// window going away is reported exactly once, however the application ended.
#include "app/quitonsignals.h"
#include "app/windowdisappearance.h"
#include "testenvironment.h"

#include <QEvent>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

using Handler = void (*)(int);

Handler currentHandler(int signalNumber)
{
    struct sigaction action = {};
    ::sigaction(signalNumber, nullptr, &action);
    return action.sa_handler;
}

// Runs the application's event loop until it quits; a loop that does not quit within a minute
// ends with 99.
int runEventLoop()
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(std::chrono::minutes(1));
    return QCoreApplication::exec();
}

void sendClose(QObject& window)
{
    QEvent close(QEvent::Close);
    QCoreApplication::sendEvent(&window, &close);
}

} // namespace

class TestShutdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalQuitsTheEventLoop_data();
    void signalQuitsTheEventLoop();
    void signalBeforeTheEventLoopWaitsForIt();
    void waitOutsideTheEventLoopSeesTheSignal();
    void previousHandlersComeBack();
    void windowCloseIsReportedOnce();
    void quitWithoutCloseIsReportedOnce();
    void otherWindowEventsAreNotReported();
};

void TestShutdown::signalQuitsTheEventLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestShutdown::signalQuitsTheEventLoop()
{
    QFETCH(int, signalNumber);
    const Handler previous = currentHandler(signalNumber);
    QuitOnSignals quitOnSignals;
    int aboutToQuit = 0;
    QObject counter;
    connect(qApp, &QCoreApplication::aboutToQuit, &counter, [&] { ++aboutToQuit; });
    QTimer::singleShot(0, &counter, [signalNumber] { ::raise(signalNumber); });
    QCOMPARE(runEventLoop(), 0);
    QCOMPARE(aboutToQuit, 1);
    // A second signal, should the ordinary end hang, meets the handler from before (in the
    // application the default one, which ends the process).
    QVERIFY(currentHandler(signalNumber) == previous);
}

void TestShutdown::signalBeforeTheEventLoopWaitsForIt()
{
    QuitOnSignals quitOnSignals;
    // As while the program starts or tears down one part before the next loop runs.
    ::raise(SIGTERM);
    QCOMPARE(runEventLoop(), 0);
}

void TestShutdown::waitOutsideTheEventLoopSeesTheSignal()
{
    const Handler previous = currentHandler(SIGINT);
    QuitOnSignals quitOnSignals;
    QVERIFY(!quitOnSignals.quitAsked());
    ::raise(SIGINT);
    QVERIFY(quitOnSignals.quitAsked());
    QVERIFY(quitOnSignals.quitAsked());
    QVERIFY(currentHandler(SIGINT) == previous);
}

void TestShutdown::previousHandlersComeBack()
{
    const Handler previousTerm = currentHandler(SIGTERM);
    const Handler previousInt = currentHandler(SIGINT);
    {
        QuitOnSignals quitOnSignals;
        QVERIFY(currentHandler(SIGTERM) != previousTerm);
        QVERIFY(currentHandler(SIGINT) != previousInt);
    }
    QVERIFY(currentHandler(SIGTERM) == previousTerm);
    QVERIFY(currentHandler(SIGINT) == previousInt);
}

void TestShutdown::windowCloseIsReportedOnce()
{
    QObject window;
    int reports = 0;
    WindowDisappearance disappearance(window, [&] { ++reports; });
    sendClose(window);
    QCOMPARE(reports, 1);
    sendClose(window);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCOMPARE(runEventLoop(), 0);
    QCOMPARE(reports, 1);
}

void TestShutdown::quitWithoutCloseIsReportedOnce()
{
    QObject window;
    int reports = 0;
    WindowDisappearance disappearance(window, [&] { ++reports; });
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCOMPARE(runEventLoop(), 0);
    QCOMPARE(reports, 1);
    sendClose(window);
    QCOMPARE(reports, 1);
}

void TestShutdown::otherWindowEventsAreNotReported()
{
    QObject window;
    int reports = 0;
    WindowDisappearance disappearance(window, [&] { ++reports; });
    for (const QEvent::Type type : {QEvent::Hide, QEvent::Show, QEvent::WindowDeactivate}) {
        QEvent event(type);
        QCoreApplication::sendEvent(&window, &event);
    }
    QCOMPARE(reports, 0);
}

CIDRELAY_TEST_MAIN(TestShutdown)
#include "tst_shutdown.moc"
