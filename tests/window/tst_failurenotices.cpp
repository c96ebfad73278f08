// SPDX-License-Identifier: MIT
// What the desktop is told of failing deliveries, and how often, on a clock the test drives.
#include "testenvironment.h"
#include "window/failurenotices.h"
#include "window/relaystatus.h"

#include <QTest>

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
    QVERIFY2(n.told[0].body.startsWith(u"Records are not forwarded: the custom URL is empty."_s),
             qPrintable(n.told[0].body));
    n.after(1min);
    n.status.notForwarding({});
    n.take(n.notices.statusChanged());
    QCOMPARE(n.told.size(), 2);
    QVERIFY(!n.told[1].failing);
}

CIDRELAY_TEST_MAIN(TestFailureNotices)
#include "tst_failurenotices.moc"
