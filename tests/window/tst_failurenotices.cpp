// SPDX-License-Identifier: MIT
// What the desktop is told of failing deliveries, and how often, on a clock the test drives.
#include "testenvironment.h"
#include "window/failurenotices.h"
#include "window/relaystatus.h"

#include <QTest>

#include <tuple>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct Notices
{
    RelayStatus status;
    FailureNotices::Clock::time_point now{};
    FailureNotices notices{status, [this] { return now; }};
    QList<FailureNotices::Notice> told;

    void fail()
    {
        status.delivered({false, 0, {}, u"Connection refused"_s});
        take(notices.statusChanged());
    }
    void deliver(int httpStatus = 200)
    {
        status.delivered({true, httpStatus, 5ms, {}});
        take(notices.statusChanged());
    }
    void after(std::chrono::seconds time)
    {
        now += time;
        take(notices.takeDue());
    }
    void take(const std::optional<FailureNotices::Notice>& notice)
    {
        if (notice)
            told.append(*notice);
    }
};

} // namespace

class TestFailureNotices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneNoticeForARunOfFailures();
    void recoveryWithinTheMinuteWaitsForItsEnd();
    void failuresUndoneWithinTheMinuteAreNotTold();
    void anErrorStatusIsAFailure();
    void recordsNotForwardedAreAFailure();
    void eachCauseIsToldWithItsOwnTitleAndBody();
};

void TestFailureNotices::oneNoticeForARunOfFailures()
{
    Notices n;
    n.deliver();
    QCOMPARE(n.told.size(), 0); // working, as assumed
    n.fail();
    n.after(1s);
    n.fail();
    n.after(120s);
    n.fail();
    QCOMPARE(n.told.size(), 1);
    QVERIFY(n.told[0].failing);
    QCOMPARE(n.told[0].summary, u"Calls are not reaching the web service"_s);
    QVERIFY2(n.told[0].body.contains(u"failed: Connection refused"_s), qPrintable(n.told[0].body));
    QVERIFY(!n.notices.heldUntil());
}

void TestFailureNotices::recoveryWithinTheMinuteWaitsForItsEnd()
{
    Notices n;
    n.fail();
    n.after(10s);
    n.fail();
    n.fail();
    n.deliver();
    QCOMPARE(n.told.size(), 1);
    QCOMPARE(n.notices.heldUntil(), FailureNotices::Clock::time_point{} + 60s);
    n.after(49s);
    QCOMPARE(n.told.size(), 1);
    n.after(1s);
    QCOMPARE(n.told.size(), 2);
    QVERIFY(!n.told[1].failing);
    QCOMPARE(n.told[1].summary, u"Calls reach the web service again"_s);
    // The failures after the first notice are collected into the next.
    QVERIFY2(n.told[1].body.contains(u"2 deliveries failed since the last notice."_s),
             qPrintable(n.told[1].body));
    QVERIFY(!n.notices.heldUntil());
}

void TestFailureNotices::failuresUndoneWithinTheMinuteAreNotTold()
{
    Notices n;
    n.fail();
    n.after(61s);
    n.deliver(); // told at once: the minute is over
    QCOMPARE(n.told.size(), 2);
    n.after(5s);
    n.fail();
    n.after(5s);
    n.deliver();
    n.after(60s);
    QCOMPARE(n.told.size(), 2);
    QVERIFY(!n.told.last().failing);
}

void TestFailureNotices::anErrorStatusIsAFailure()
{
    Notices n;
    n.deliver(503);
    QCOMPARE(n.told.size(), 1);
    QVERIFY(n.told[0].failing);
    QVERIFY2(n.told[0].body.contains(u"status 503"_s), qPrintable(n.told[0].body));
}

void TestFailureNotices::recordsNotForwardedAreAFailure()
{
    // After a good delivery the URL was emptied: the notice says why nothing goes out now.
    Notices n;
    n.status.delivered({true, 200, 5ms, {}});
    n.status.notForwarding(u"the custom URL is empty"_s);
    n.take(n.notices.statusChanged());
    QCOMPARE(n.told.size(), 0); // no record lost yet
    n.status.recordNotForwarded();
    n.take(n.notices.statusChanged());
    QCOMPARE(n.told.size(), 1);
    QVERIFY(n.told[0].failing);
    QCOMPARE(n.told[0].summary, u"Calls are not forwarded to the web service"_s);
    QVERIFY2(n.told[0].body.startsWith(u"Records are not forwarded: the custom URL is empty."_s),
             qPrintable(n.told[0].body));
    n.after(1min);
    n.status.notForwarding({});
    n.take(n.notices.statusChanged());
    QCOMPARE(n.told.size(), 2);
    QVERIFY(!n.told[1].failing);
    QCOMPARE(n.told[1].summary, u"Calls are forwarded again"_s);
    // Nothing of the delivery before the URL was emptied, which says nothing of now.
    QVERIFY2(!n.told[1].body.contains(u"Last delivery"_s), qPrintable(n.told[1].body));
}

void TestFailureNotices::eachCauseIsToldWithItsOwnTitleAndBody()
{
    // A record lost to an empty URL; then the URL works but the service is down; then it
    // answers. Each change of cause is a notice of its own, and a title never comes with the
    // body of another cause.
    Notices n;
    n.status.delivered({true, 200, 5ms, {}});
    n.status.notForwarding(u"the custom URL is empty"_s);
    n.status.recordNotForwarded();
    n.take(n.notices.statusChanged());
    n.after(61s);
    n.status.notForwarding({});
    n.fail();
    n.after(61s);
    n.deliver();
    QCOMPARE(n.told.size(), 3);
    const QList<std::tuple<bool, QString, QString, QString>> expected = {
        {true, u"Calls are not forwarded to the web service"_s,
         u"Records are not forwarded: the custom URL is empty."_s, u"Last delivery"_s},
        {true, u"Calls are not reaching the web service"_s, u"failed: Connection refused"_s,
         u"Records are not forwarded"_s},
        {false, u"Calls reach the web service again"_s, u": status 200 in 5 ms."_s,
         u"failed: Connection refused"_s},
    };
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const auto& [failing, summary, saying, notSaying] = expected[i];
        QCOMPARE(n.told[i].failing, failing);
        QCOMPARE(n.told[i].summary, summary);
        QVERIFY2(n.told[i].body.contains(saying), qPrintable(n.told[i].body));
        QVERIFY2(!n.told[i].body.contains(notSaying), qPrintable(n.told[i].body));
    }

    // A new reason for records not forwarded is a new cause, told in place of the last.
    n.after(61s);
    n.status.notForwarding(u"the supplied URL is empty"_s);
    n.status.recordNotForwarded();
    n.take(n.notices.statusChanged());
    n.after(61s);
    n.status.notForwarding(u"the supplied URL has no host"_s);
    n.take(n.notices.statusChanged());
    QCOMPARE(n.told.size(), 5);
    QVERIFY2(n.told[4].body.contains(u"no host"_s), qPrintable(n.told[4].body));
}

CIDRELAY_TEST_MAIN(TestFailureNotices)
#include "tst_failurenotices.moc"
