// SPDX-License-Identifier: MIT
// What the service tells its manager, from the relay's status, without a manager: a status
// line whatever happens, and never more than one per interval.
#include "app/servicenotifier.h"
#include "window/relaystatus.h"

#include "testenvironment.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestServiceNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusNamesCountsDeliveryAndCallLog();
    void statusAtMostOncePerInterval_data();
    void statusAtMostOncePerInterval();
    void statusSaysWhenRecordsAreNotForwarded();
};

void TestServiceNotifier::statusNamesCountsDeliveryAndCallLog()
{
    RelayStatus status;
    QList<QByteArray> sent;
    ServiceNotifier notifier(
        status, [&sent](const QByteArray& state) { sent.append(state); }, 0us, 0ms);
    notifier.ready();
    QCOMPARE(sent.last(),
             "READY=1\nSTATUS=Since start: 0 received, 0 forwarded, 0 failed, 0 not forwarded.");

    status.recordReceived(u"01 I S 0000 G A1 01/02 03:04 PM 555-0100 ANN"_s);
    status.delivered({false, 0, 0ms, u"Error posting to Cloud: Connection refused\nagain"_s});
    status.callLogFailed(u"disk full"_s);
    QTRY_VERIFY(sent.last().contains("disk full"));
    const QByteArray line = sent.last();
    QVERIFY2(line.startsWith(
                 "STATUS=Since start: 1 received, 0 forwarded, 1 failed, 0 not forwarded. Last "
                 "delivery at "),
             line.constData());
    // One line, whatever the failure's text holds.
    QVERIFY2(line.contains(" failed: Error posting to Cloud: Connection refused again "
                           "Call log failure at "),
             line.constData());
    QVERIFY(!line.contains('\n'));

    notifier.reloading();
    QVERIFY(sent.last().startsWith("RELOADING=1\nMONOTONIC_USEC="));
    notifier.stopping();
    QVERIFY(sent.last().startsWith("STOPPING=1\nSTATUS=Ending. Since start: 1 received"));
}

void TestServiceNotifier::statusSaysWhenRecordsAreNotForwarded()
{
    // A service without a configuration keeps its call log; its status says that it forwards
    // nothing, and why, before any record comes.
    RelayStatus status;
    status.cannotForward(u"the supplied URL is empty"_s);
    QList<QByteArray> sent;
    ServiceNotifier notifier(
        status, [&sent](const QByteArray& state) { sent.append(state); }, 0us, 0ms);
    notifier.ready();
    QCOMPARE(sent.last(), "READY=1\nSTATUS=Since start: 0 received, 0 forwarded, 0 failed, 0 not "
                          "forwarded. Records are not forwarded: the supplied URL is empty.");
    status.cannotForward(QString());
    QTRY_COMPARE(sent.last(),
                 "STATUS=Since start: 0 received, 0 forwarded, 0 failed, 0 not forwarded.");
}

void TestServiceNotifier::statusAtMostOncePerInterval_data()
{
    QTest::addColumn<int>("intervalMinutes");
    QTest::addColumn<QList<QByteArray>>("expected");
    // Only the first change goes out while the interval runs...
    QTest::newRow("interval running")
        << 60
        << QList<QByteArray>{
               "STATUS=Since start: 1 received, 0 forwarded, 0 failed, 0 not forwarded."};
    // ...and the last one when it has ended.
    QTest::newRow("interval ended")
        << 0
        << QList<QByteArray>{
               "STATUS=Since start: 1 received, 0 forwarded, 0 failed, 0 not forwarded.",
               "STATUS=Since start: 3 received, 0 forwarded, 0 failed, 0 not forwarded."};
}

void TestServiceNotifier::statusAtMostOncePerInterval()
{
    QFETCH(int, intervalMinutes);
    QFETCH(QList<QByteArray>, expected);
    RelayStatus status;
    QList<QByteArray> sent;
    ServiceNotifier notifier(
        status, [&sent](const QByteArray& state) { sent.append(state); }, 0us,
        std::chrono::minutes(intervalMinutes));
    for (int i = 0; i < 3; ++i)
        status.recordReceived(u"record %1"_s.arg(i));
    // A zero interval ends at the next turn of the event loop; any later turns change nothing.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(sent, expected);
}

CIDRELAY_TEST_MAIN(TestServiceNotifier)
#include "tst_servicenotifier.moc"
