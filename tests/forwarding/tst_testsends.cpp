// SPDX-License-Identifier: MIT
#include "common/console.h"
#include "forwarding/httpdelivery.h"
#include "httprecorder.h"
#include "recordingtoolkit.h"
#include "relayharness.h"
#include "testenvironment.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The test sends, their status labels, and copying the built URL.
class TestTestSends : public QObject
{
    Q_OBJECT

    std::unique_ptr<RelayHarness> harness;
    // Both pointers lead into the harness. init() sets them anew for each test, and they must not
    // be used after cleanup() has destroyed it.
    RecordingToolkit* toolkit = nullptr;
    ViewController* controller = nullptr;
    std::unique_ptr<HttpRecorder> server;

    // Clicks the test button of one source and waits for the request's outcome.
    void testAndWait(bool supplied);

private Q_SLOTS:
    void init();
    void cleanup();
    void sampleReachesTheService_data();
    void sampleReachesTheService();
    void sampleCallShape();
    void sentDespiteIgnoringXx();
    void authenticatedTest();
    void refusedTestStillShowsTheLabel();
    void outcomeComesBesideTheButton_data();
    void outcomeComesBesideTheButton();
    void anEarlierTestsAnswerDoesNotReplaceTheLastOnes();
    void labelReturnsToIdle_data();
    void labelReturnsToIdle();
    void copyBuiltUrl_data();
    void copyBuiltUrl();
};

namespace {

// Due times of the recorded timers on a simulated clock; fires them when their time comes.
class SimulatedClock
{
public:
    // The toolkit only records timers, so time passes here without waiting. m_due runs parallel to
    // the toolkit's timer list: create the clock while that list is empty and start timers only
    // through at(), or the indexes no longer match.
    explicit SimulatedClock(RecordingToolkit& toolkit) : m_toolkit(toolkit) {}

    // Runs a user action at the current time.
    void at(std::chrono::milliseconds time, const std::function<void()>& action)
    {
        // Timers due up to this moment fire before the action, as they would have in real time.
        // Times must not go backwards from call to call.
        advanceTo(time);
        const qsizetype before = m_toolkit.timers.size();
        action();
        // Gives each timer the action started its due time: a 3000 ms timer started at 2 s is due
        // at 5 s.
        for (qsizetype i = before; i < m_toolkit.timers.size(); ++i)
            m_due.append(m_now + m_toolkit.timers[i].interval);
    }

    void advanceTo(std::chrono::milliseconds time)
    {
        for (;;) {
            // Stays at -1 when nothing is due any more, which ends the outer loop.
            qsizetype next = -1;
            for (qsizetype i = 0; i < m_due.size(); ++i) {
                // A timer due exactly at the target time still fires. Among equal due times the
                // strict comparison picks the one started first.
                if (!m_toolkit.timers[i].fired && m_due[i] <= time &&
                    (next < 0 || m_due[i] < m_due[next]))
                    next = i;
            }
            if (next < 0)
                break;
            // The clock stands at the timer's own due time while it fires. A fired timer is
            // skipped from then on, so the search moves to the next one.
            m_now = m_due[next];
            m_toolkit.fireTimer(next);
        }
        m_now = time;
    }

private:
    RecordingToolkit& m_toolkit;
    QList<std::chrono::milliseconds> m_due;
    std::chrono::milliseconds m_now{0};
};

} // namespace

void TestTestSends::init()
{
    // Any warning logged during a test makes it fail. The setting lasts for one test function or
    // row, which is why it is made here.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    // A new harness and a new service for each row, so requests, timers and printed lines start
    // from nothing.
    harness = std::make_unique<RelayHarness>();
    toolkit = &harness->toolkit();
    controller = &harness->controller();
    server = std::make_unique<HttpRecorder>();
    QVERIFY(server->isListening());
    // testAndWait() looks for this very body in the printed output.
    server->setResponse(200, "received");
}

void TestTestSends::cleanup()
{
    // The harness goes first, so its delivery is gone before the service it talks to.
    harness.reset();
    server.reset();
}

void TestTestSends::testAndWait(bool supplied)
{
    // The spy has to be in place before the click, or an early signal would be missed.
    QSignalSpy finished(&harness->delivery(), &HttpDelivery::requestFinished);
    if (supplied)
        controller->btnTestSuppliedUrl_Click();
    else
        controller->btnTestBuiltUrl_Click();
    QTRY_COMPARE(finished.count(), 1);
    // Compares everything printed so far, so a test can use this helper once, and nothing may have
    // been printed before it.
    QCOMPARE(harness->printed(), QStringList{u"received"_s});
}

void TestTestSends::sampleReachesTheService_data()
{
    QTest::addColumn<bool>("supplied");
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("built URL") << false << u"/in?u=%UnitNumber&l=%Line&t=%Time"_s
                               << "/in?u=000001&l=01&t=01/01%2012:00%20PM"_ba;
    QTest::newRow("supplied URL")
        << true << u"/in?line=%Line&time=%Time&io=%IO&startend=%SE&status=%Status&d=%Duration"_s
        << "/in?line=01&time=01/01%2012:00%20PM&io=I&startend=S&status=x&d=0030"_ba;
}

void TestTestSends::sampleReachesTheService()
{
    QFETCH(bool, supplied);
    QFETCH(QString, pathAndQuery);
    QFETCH(QByteArray, target);

    // Each test takes its own source's URL and selects that source.
    const QString url = server->baseUrl() + pathAndQuery;
    toolkit->setText(supplied ? Control::tbSuppliedUrl : Control::lbGeneratedUrl, url);
    // The other source points at a different address, so a test that took the wrong URL would not
    // reach the service.
    toolkit->setText(supplied ? Control::lbGeneratedUrl : Control::tbSuppliedUrl,
                     u"http://127.0.0.1:1/other?x=%Line"_s);
    // Selects the opposite source first, so the checks below show that the click itself changed
    // the selection.
    toolkit->setOn(supplied ? Control::rbCustomUrl : Control::rbPastedUrl, true);
    testAndWait(supplied);

    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(server->requests().first().method, "POST");
    QCOMPARE(server->requests().first().target, target);
    QCOMPARE(toolkit->isOn(Control::rbPastedUrl), supplied);
    QCOMPARE(toolkit->isOn(Control::rbCustomUrl), !supplied);
    QCOMPARE(toolkit->text(supplied ? Control::lbTestedSupplied : Control::lbTested),
             supplied ? u"Sent to Supplied URL"_s : u"Sent to Built URL"_s);
    // Only the clicked button's label changes; the other is still in its initial empty state.
    QCOMPARE(toolkit->text(supplied ? Control::lbTested : Control::lbTestedSupplied), QString());
    // One click starts one timer, which later puts the labels back to "idle"; it has not fired
    // here, so the text is still in place.
    QCOMPARE(toolkit->timers.size(), 1);
    QCOMPARE(toolkit->timers.first().interval, 3000ms);
    QCOMPARE(toolkit->timers.first().kind, Toolkit::TimerKind::OneShot);
    QVERIFY(toolkit->pagesSelected.isEmpty());
    QCOMPARE(toolkit->logView, QString());
}

void TestTestSends::sampleCallShape()
{
    toolkit->setText(Control::lbGeneratedUrl, server->baseUrl() + u"/in?p=%Phone&n=%Name"_s);
    testAndWait(false);
    // Full decoding turns "%20" back into a space, so the name is measured in characters and not
    // in encoded bytes.
    const QString query = QUrl::fromEncoded(server->requests().first().target, QUrl::StrictMode)
                              .query(QUrl::FullyDecoded);
    // Checks the form, not the values: digits grouped 3-3-4, and a name of exactly 12 characters.
    const QRegularExpression shape(u"^p=(\\d{3}-\\d{3}-\\d{4})&n=(.{12})$"_s);
    QVERIFY2(shape.match(query).hasMatch(), qPrintable(query));
}

void TestTestSends::sentDespiteIgnoringXx()
{
    // This option must not hold back a test send: the request still has to arrive.
    toolkit->setOn(Control::rbIgnoreChannelExceeds, true);
    toolkit->setText(Control::tbSuppliedUrl, server->baseUrl() + u"/in?p=%Phone"_s);
    testAndWait(true);
    QCOMPARE(server->requests().size(), 1);
}

void TestTestSends::authenticatedTest()
{
    toolkit->setOn(Control::ckbUseAuth, true);
    toolkit->setText(Control::tbUserName, u"user"_s);
    toolkit->setText(Control::tbPassword, u"pw"_s);
    toolkit->setText(Control::lbGeneratedUrl, server->baseUrl() + u"/in?l=%Line"_s);
    testAndWait(false);
    const HttpRecorder::Request request = server->requests().first();
    // With authentication on, the request is a GET with a JSON content type, where the sample
    // without it goes out as a POST.
    QCOMPARE(request.method, "GET");
    QCOMPARE(request.header("Authorization"), "Basic " + "user:pw"_ba.toBase64());
    QCOMPARE(request.header("Content-Type"), "application/json");
}

void TestTestSends::refusedTestStillShowsTheLabel()
{
    // Every parameter-name field was empty: the built URL has no question mark.
    toolkit->setText(Control::lbGeneratedUrl, server->baseUrl() + u"/in"_s);
    // Clicked directly: testAndWait() would wait for a request that is never made.
    controller->btnTestBuiltUrl_Click();
    QCOMPARE(toolkit->text(Control::lbTested), u"Sent to Built URL"_s);
    QCOMPARE(toolkit->timers.size(), 1);
    // Beside it, at once, why nothing went out.
    QCOMPARE(toolkit->text(Control::lbTestOutcome),
             u"Not sent: the built URL has no \"?\" before the values to fill in."_s);
    QVERIFY(toolkit->isWarning(Control::lbTestOutcome));
    // A request to the service is the marker that everything before it was handled.
    toolkit->setText(Control::tbSuppliedUrl, server->baseUrl() + u"/marker?l=%Line"_s);
    testAndWait(true);
    // One request in total, the marker, proves that the refused test sent nothing, not even late.
    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(server->requests().first().target, "/marker?l=01");
    // Each test's outcome stays beside its own button.
    QTRY_COMPARE(toolkit->text(Control::lbTestOutcomeSupplied), u"Status 200: delivered."_s);
    QVERIFY(!toolkit->isWarning(Control::lbTestOutcomeSupplied));
    QVERIFY(toolkit->text(Control::lbTestOutcome).startsWith(u"Not sent: "_s));
}

void TestTestSends::outcomeComesBesideTheButton_data()
{
    QTest::addColumn<bool>("supplied");
    QTest::addColumn<bool>("refusing");
    QTest::addColumn<int>("status");
    // The whole text for an answered request, but only its beginning for a refused connection,
    // where a reason follows.
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("warning");

    QTest::newRow("200, supplied URL")
        << true << false << 200 << u"Status 200: delivered."_s << false;
    QTest::newRow("200, built URL")
        << false << false << 200 << u"Status 200: delivered."_s << false;
    QTest::newRow("503") << true << false << 503 << u"Status 503: not delivered."_s << true;
    QTest::newRow("404") << false << false << 404 << u"Status 404: not delivered."_s << true;
    // Status 0 means that no answer is set up, because none will be given.
    QTest::newRow("connection refused") << true << true << 0 << u"Failed: "_s << true;
}

void TestTestSends::outcomeComesBesideTheButton()
{
    QFETCH(bool, supplied);
    QFETCH(bool, refusing);
    QFETCH(int, status);
    QFETCH(QString, outcome);
    QFETCH(bool, warning);

    const Control sentLabel = supplied ? Control::lbTestedSupplied : Control::lbTested;
    const Control outcomeLabel = supplied ? Control::lbTestOutcomeSupplied : Control::lbTestOutcome;
    toolkit->setText(supplied ? Control::tbSuppliedUrl : Control::lbGeneratedUrl,
                     server->baseUrl() + u"/in?l=%Line"_s);
    if (status != 0)
        server->setResponse(status, "answer");
    QVERIFY(server->setRefusing(refusing));
    if (supplied)
        controller->btnTestSuppliedUrl_Click();
    else
        controller->btnTestBuiltUrl_Click();
    // Handed over: the label says so as before; the outcome is still to come.
    QCOMPARE(toolkit->text(sentLabel),
             supplied ? u"Sent to Supplied URL"_s : u"Sent to Built URL"_s);
    // Read before the event loop has run again, so this text must be set within the click itself;
    // no answer can have been handled yet.
    QCOMPARE(toolkit->text(outcomeLabel), u"Waiting for the answer…"_s);
    QVERIFY(!toolkit->isWarning(outcomeLabel));

    // Waits for any change, not for the expected text, so a wrong outcome is reported at the
    // comparison below with the text shown.
    QTRY_VERIFY(toolkit->text(outcomeLabel) != u"Waiting for the answer…"_s);
    const QString shown = toolkit->text(outcomeLabel);
    // After "Failed: " comes a reason whose wording is left open; it only has to be there.
    QVERIFY2(refusing ? shown.startsWith(outcome) && shown.size() > outcome.size()
                      : shown == outcome,
             qPrintable(shown));
    QCOMPARE(toolkit->isWarning(outcomeLabel), warning);
    // The label of "Sent to …" goes back to "idle" as before; the outcome stays.
    toolkit->fireTimers();
    // Firing the recorded timers stands in for the three seconds.
    QCOMPARE(toolkit->text(sentLabel), u"idle"_s);
    QCOMPARE(toolkit->text(outcomeLabel), shown);
    // The other button's label says nothing.
    QCOMPARE(toolkit->text(supplied ? Control::lbTestOutcome : Control::lbTestOutcomeSupplied),
             QString());
}

void TestTestSends::anEarlierTestsAnswerDoesNotReplaceTheLastOnes()
{
    // The first test goes to a service that answers late, and badly.
    HttpRecorder slow;
    // Both tests share one button and so one outcome label. The 503 comes after 300 ms, normally
    // well behind the 200 of the second test.
    slow.setResponse(503, "busy");
    slow.setDelay(300ms);
    QSignalSpy finished(&harness->delivery(), &HttpDelivery::requestFinished);
    toolkit->setText(Control::tbSuppliedUrl, slow.baseUrl() + u"/in?l=%Line"_s);
    controller->btnTestSuppliedUrl_Click();
    // The field is changed while the first request is under way; that request keeps the URL it was
    // started with.
    toolkit->setText(Control::tbSuppliedUrl, server->baseUrl() + u"/in?l=%Line"_s);
    controller->btnTestSuppliedUrl_Click();
    // Both requests must have ended before the label is read, or the late 503 would have had no
    // chance to overwrite it.
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(slow.requests().size(), 1);
    QCOMPARE(toolkit->text(Control::lbTestOutcomeSupplied), u"Status 200: delivered."_s);
    QVERIFY(!toolkit->isWarning(Control::lbTestOutcomeSupplied));
}

void TestTestSends::labelReturnsToIdle_data()
{
    QTest::addColumn<bool>("secondSupplied");
    // The labels are columns of their own, so one test body covers two clicks on the same button
    // as well as one on each.
    QTest::addColumn<Control>("firstLabel");
    QTest::addColumn<Control>("secondLabel");
    QTest::addColumn<QString>("secondText");

    // First click at 0 s is a built-URL test; the second one follows at 2 s.
    QTest::newRow("same button twice")
        << false << Control::lbTested << Control::lbTested << u"Sent to Built URL"_s;
    QTest::newRow("then the other button")
        << true << Control::lbTested << Control::lbTestedSupplied << u"Sent to Supplied URL"_s;
}

void TestTestSends::labelReturnsToIdle()
{
    QFETCH(bool, secondSupplied);
    QFETCH(Control, firstLabel);
    QFETCH(Control, secondLabel);
    QFETCH(QString, secondText);

    // Templates without "?": nothing is sent, the labels behave all the same.
    toolkit->setText(Control::lbGeneratedUrl, u"http://host/in"_s);
    toolkit->setText(Control::tbSuppliedUrl, u"http://host/in"_s);
    SimulatedClock clock(*toolkit);
    // Starts a timer due at 3 s; the click at 2 s adds one due at 5 s.
    clock.at(0s, [&] { controller->btnTestBuiltUrl_Click(); });
    QCOMPARE(toolkit->text(firstLabel), u"Sent to Built URL"_s);
    clock.at(2s, [&] {
        if (secondSupplied)
            controller->btnTestSuppliedUrl_Click();
        else
            controller->btnTestBuiltUrl_Click();
    });
    QCOMPARE(toolkit->text(secondLabel), secondText);
    // One millisecond before the first timer is due, nothing may have been reset.
    clock.advanceTo(2999ms);
    QCOMPARE(toolkit->text(secondLabel), secondText);
    // The first click's timer resets both labels, one second after the second click.
    clock.advanceTo(3s);
    // The second click does not cancel or extend the first timer, so its own text lasts one second
    // instead of three.
    QCOMPARE(toolkit->text(Control::lbTested), u"idle"_s);
    QCOMPARE(toolkit->text(Control::lbTestedSupplied), u"idle"_s);
    clock.advanceTo(5s);
    // The second timer finds the label idle already and leaves it so.
    QCOMPARE(toolkit->text(secondLabel), u"idle"_s);
    // Two clicks, two timers: firing one starts no further timer.
    QCOMPARE(toolkit->timers.size(), 2);
    QVERIFY(toolkit->timers[0].fired && toolkit->timers[1].fired);
}

void TestTestSends::copyBuiltUrl_data()
{
    QTest::addColumn<QString>("generated");
    // The URL is copied as a template, with %Line still in it and no sample value filled in.
    QTest::newRow("a template") << u"http://host/in?l=%Line"_s;
    QTest::newRow("empty") << QString();
}

void TestTestSends::copyBuiltUrl()
{
    QFETCH(QString, generated);

    // Old content shows that the copy replaces the clipboard even when the generated URL is empty.
    toolkit->clipboard = u"earlier content"_s;
    toolkit->setText(Control::lbGeneratedUrl, generated);
    // Selects the other source beforehand, so a copy that switched to the built URL, as its test
    // button does, would be noticed.
    toolkit->setOn(Control::rbPastedUrl, true);
    controller->btnCopyBuiltURL_Click();
    // An empty URL has to arrive as an empty text, which is not the same as a clipboard without
    // text.
    QCOMPARE(toolkit->clipboard, std::optional(generated));
    QVERIFY(toolkit->isOn(Control::rbPastedUrl));
    QVERIFY(!toolkit->isOn(Control::rbCustomUrl));
    QVERIFY(toolkit->alerts.isEmpty());
    // Copying gives no feedback: no alert, no label text, and so no timer to reset one.
    QVERIFY(toolkit->timers.isEmpty());
    QCOMPARE(toolkit->text(Control::lbTested), QString());
}

CIDRELAY_TEST_MAIN(TestTestSends)
#include "tst_testsends.moc"
