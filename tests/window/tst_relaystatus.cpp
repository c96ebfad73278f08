// SPDX-License-Identifier: MIT
// What the status area shows, on its own: the lines in their order, counts, warnings, and
// when it says that something changed.
#include "testenvironment.h"
#include "window/relaystatus.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The texts in the order lines() gives them, so that a comparison also checks the order.
QStringList texts(const RelayStatus& status)
{
    QStringList result;
    for (const RelayStatus::Line& line : status.lines())
        result.append(line.text);
    return result;
}

// The lines with their clock times as "T".
QStringList withoutClock(const RelayStatus& status)
{
    // Needs hours, minutes and seconds, so "at 14:03:27:" becomes "at T:" while the "12:00 PM"
    // inside a record stays as it is. Static, so the pattern is compiled once.
    static const QRegularExpression clock(uR"(\b\d\d:\d\d:\d\d\b)"_s);
    return texts(status).replaceInStrings(clock, u"T"_s);
}

// Looks at the first line with this start. If there is none it logs a message and returns false,
// so a negated check does not by itself show that the line exists; compare the texts as well where
// that matters.
bool warns(const RelayStatus& status, const QString& start)
{
    for (const RelayStatus::Line& line : status.lines())
        if (line.text.startsWith(start))
            return line.warning;
    qWarning("no line starts with %s", qPrintable(start));
    return false;
}

} // namespace

// The tests start from a fresh RelayStatus, so counts begin at zero and signals from one test
// never reach another.
class TestRelayStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsWithTheCountsOnly();
    void linesInTheirOrder();
    void deliveriesCountAndWarn_data();
    void deliveriesCountAndWarn();
    void notListeningSaysWhy();
    void credentialsWarningChangesOnlyWhenItDoes();
    void noteComesAndGoes();
    void notForwardingWarnsCountsAndChangesOnlyWhenItDoes();
    void deliveryLedgerFailureComesAndGoes();
    void intakeTroubleIsCountedAndWarned();
    void senderListProblemChangesOnlyWhenItDoes();
    void recordsWaitingForTheCallLog();
};

void TestRelayStatus::startsWithTheCountsOnly()
{
    // The counts line is present before anything has happened. Later tests rely on this when they
    // expect one line more than the events they caused.
    RelayStatus status;
    QCOMPARE(texts(status),
             QStringList{u"Since start: 0 received, 0 forwarded, 0 failed, 0 not forwarded."_s});
}

void TestRelayStatus::linesInTheirOrder()
{
    RelayStatus status;
    // The spy must exist before the first call, as it records only signals emitted after it was
    // made.
    QSignalSpy changed(&status, &RelayStatus::changed);
    // Given in another order than they are shown.
    status.note(u"Test not sent: the supplied URL is empty."_s, true);
    status.credentialsInTheClear(u"pos.example"_s);
    status.callLogFailed(u"a record was not written (disk full)"_s);
    status.delivered({true, 200, 12ms, {}});
    status.recordReceived(u"01 I S 0000 G A1 01/01 12:00 PM 555-0100       JANE DOE\r\n"_s);
    status.listening(3520);
    // Six calls, six signals: none of them repeats a known state, so none is silent.
    QCOMPARE(changed.size(), 6);
    // Events come first, then the counts, then the credentials warning and the note, whatever the
    // order of the calls. The note was given first and still stands last.
    QCOMPARE(withoutClock(status),
             (QStringList{
                 u"Listening for caller-ID records on UDP port 3520."_s,
                 // One line, its runs of blanks and its CR LF folded.
                 u"Last record at T: 01 I S 0000 G A1 01/01 12:00 PM 555-0100 JANE DOE"_s,
                 u"Last delivery at T: status 200 in 12 ms."_s,
                 u"Call log failure at T: a record was not written (disk full)"_s,
                 u"Since start: 1 received, 1 forwarded, 0 failed, 0 not forwarded."_s,
                 u"The user name and password go to pos.example unencrypted (http:); use an "
                 u"https: URL if the service offers one."_s,
                 u"Test not sent: the supplied URL is empty."_s,
             }));
    QVERIFY(warns(status, u"Call log failure"_s));
    QVERIFY(!warns(status, u"Listening"_s));
}

void TestRelayStatus::deliveriesCountAndWarn_data()
{
    QTest::addColumn<RelayStatus::Delivery>("delivery");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("warning");
    // Forwarded counts answers, whatever their status. The 503 row therefore expects 1 forwarded
    // and 0 failed although its line is a warning; failed goes up only in the row without an
    // answer.
    QTest::addColumn<int>("forwarded");
    QTest::addColumn<int>("failed");
    // Values follow the order of the columns above: delivery, line, warning, forwarded, failed.
    QTest::newRow("answered") << RelayStatus::Delivery{true, 204, 3ms, {}}
                              << u"Last delivery at T: status 204 in 3 ms."_s << false << 1 << 0;
    // An error status is an answer, but not the one wanted.
    QTest::newRow("error status") << RelayStatus::Delivery{true, 503, 40ms, {}}
                                  << u"Last delivery at T: status 503 in 40 ms."_s << true << 1
                                  << 0;
    // With no answer the line gives the error text in place of a status and a time.
    QTest::newRow("no answer") << RelayStatus::Delivery{false, 0, 0ms, u"Connection refused"_s}
                               << u"Last delivery at T failed: Connection refused"_s << true << 0
                               << 1;
}

void TestRelayStatus::deliveriesCountAndWarn()
{
    QFETCH(RelayStatus::Delivery, delivery);
    QFETCH(QString, line);
    QFETCH(bool, warning);
    QFETCH(int, forwarded);
    QFETCH(int, failed);
    RelayStatus status;
    status.delivered(delivery);
    // Nothing but a delivery was reported, so its line comes first, ahead of the counts.
    QCOMPARE(withoutClock(status).first(), line);
    QCOMPARE(status.lines().first().warning, warning);
    QCOMPARE(status.forwardedCount(), forwarded);
    QCOMPARE(status.failedCount(), failed);
}

void TestRelayStatus::notListeningSaysWhy()
{
    RelayStatus status;
    status.notListening(3520, u"The address is protected"_s);
    // The reason comes without a full stop and the line adds one before its advice.
    QCOMPARE(texts(status).first(),
             u"Not listening on UDP port 3520: The address is protected. Another copy of cidrelay, "
             u"or another program, may be using the port; no record arrives until it is free."_s);
    QVERIFY(status.lines().first().warning);
    // A reason that ends its sentence gets no second full stop.
    status.notListening(3520, u"Address in use."_s);
    QVERIFY(texts(status).first().startsWith(u"Not listening on UDP port 3520: Address in use. "
                                             u"Another"_s));
}

void TestRelayStatus::credentialsWarningChangesOnlyWhenItDoes()
{
    RelayStatus status;
    QSignalSpy changed(&status, &RelayStatus::changed);
    // Empty means no warning, which is already the state at the start, so no signal is due.
    status.credentialsInTheClear({});
    QCOMPARE(changed.size(), 0);
    status.credentialsInTheClear(u"pos.example"_s);
    // The same host again changes nothing on screen and must stay silent, leaving the count at 1.
    status.credentialsInTheClear(u"pos.example"_s);
    QCOMPARE(changed.size(), 1);
    QVERIFY(warns(status, u"The user name and password go to pos.example"_s));
    status.credentialsInTheClear({});
    QCOMPARE(changed.size(), 2);
    // The warning is gone and the counts line is what remains.
    QCOMPARE(status.lines().size(), 1);
}

void TestRelayStatus::notForwardingWarnsCountsAndChangesOnlyWhenItDoes()
{
    RelayStatus status;
    QSignalSpy changed(&status, &RelayStatus::changed);
    // The return value says whether the reason changed: empty to empty is false, a first reason is
    // true, the same reason again is false.
    QVERIFY(!status.notForwarding({}));
    QVERIFY(status.notForwarding(u"the custom URL is empty"_s));
    QVERIFY(!status.notForwarding(u"the custom URL is empty"_s));
    // The title and the desktop warn once a record was not forwarded.
    QVERIFY(!status.deliveriesFailing());
    status.recordNotForwarded();
    status.recordReceived(u"01 I S 0000 G A1 01/01 12:00 PM 555-0100 ANN"_s);
    // Three signals from five calls: the new reason, the record not forwarded and the record
    // received. The two calls that returned false emitted none.
    QCOMPARE(changed.size(), 3);
    QCOMPARE(withoutClock(status),
             (QStringList{u"Last record at T: 01 I S 0000 G A1 01/01 12:00 PM 555-0100 ANN"_s,
                          u"Records are not forwarded: the custom URL is empty."_s,
                          u"Since start: 1 received, 0 forwarded, 0 failed, 1 not forwarded."_s}));
    QVERIFY(warns(status, u"Records are not forwarded"_s));
    // The window's title and the desktop warn meanwhile, even after a good delivery.
    QVERIFY(status.deliveriesFailing());
    // A status of 200 does not end the failing state while a reason stands, since records are
    // still being held back.
    status.delivered({true, 200, 3ms, {}});
    QVERIFY(status.deliveriesFailing());
    // Another text is a change too, even though records were not forwarded before it either.
    QVERIFY(status.notForwarding(u"the supplied URL is empty"_s));
    QVERIFY(status.notForwarding({}));
    // Clearing the reason ends the failing state, as the last delivery was answered with 200.
    QVERIFY(!status.deliveriesFailing());
    // The count is a total since start, so it keeps its 1 after forwarding resumes.
    QCOMPARE(status.notForwardedCount(), 1);
}

void TestRelayStatus::noteComesAndGoes()
{
    RelayStatus status;
    status.note(u"Test not sent: the built URL is empty."_s, true);
    QCOMPARE(status.lines().size(), 2);
    QVERIFY(warns(status, u"Test not sent"_s));
    // An empty text removes the note, even with the warning flag set.
    status.note({}, true);
    QCOMPARE(texts(status),
             QStringList{u"Since start: 0 received, 0 forwarded, 0 failed, 0 not forwarded."_s});
}

void TestRelayStatus::deliveryLedgerFailureComesAndGoes()
{
    RelayStatus status;
    QSignalSpy changed(&status, &RelayStatus::changed);
    status.callLogFailed(u"disk full"_s);
    status.deliveryLedgerFailed(u"SQLite error 13 (database or disk is full)"_s);
    // The two failures have lines of their own, call log first. The ledger line adds what it means
    // for deliveries, so the reason passed in holds just the error.
    QCOMPARE(withoutClock(status),
             (QStringList{u"Call log failure at T: disk full"_s,
                          u"Delivery ledger failure at T: SQLite error 13 (database or disk is "
                          u"full); deliveries go on, their entries wait in memory."_s,
                          u"Since start: 0 received, 0 forwarded, 0 failed, 0 not forwarded."_s}));
    QVERIFY(warns(status, u"Delivery ledger failure"_s));
    // Written again: the line goes.
    status.deliveryLedgerFailed({});
    // Two failures and one recovery make three signals.
    QCOMPARE(changed.size(), 3);
    // Clearing the ledger failure leaves the call log failure in place, next to the counts.
    QCOMPARE(status.lines().size(), 2);
}

void TestRelayStatus::intakeTroubleIsCountedAndWarned()
{
    RelayStatus status;
    QSignalSpy changed(&status, &RelayStatus::changed);
    status.listening(3520);
    status.kernelDropped(17);
    status.sendersRefused(2, u"192.0.2.7"_s);
    status.senderListProblem(u"allowed_senders: left out \"printer\", neither an address nor a "
                             u"network."_s);
    // Totals since start: the newest replaces the line.
    status.kernelDropped(40);
    // The caller passes totals, not additions: the lines must show 3 refused and 40 dropped, not
    // the sums 5 and 57.
    status.sendersRefused(3, u"192.0.2.8"_s);
    // All six calls changed something, the repeated kinds included, because their numbers differ.
    QCOMPARE(changed.size(), 6);
    // Shown in a fixed order: the list problem, then refused, then dropped, although the drops
    // were reported first.
    QCOMPARE(withoutClock(status),
             (QStringList{
                 u"Listening for caller-ID records on UDP port 3520."_s,
                 u"allowed_senders: left out \"printer\", neither an address nor a network."_s,
                 u"Datagrams refused since start: 3, the last from 192.0.2.8 at T (not in "
                 u"allowed_senders)."_s,
                 u"Datagrams dropped by the kernel since start: 40 (the UDP receive buffer was "
                 u"full)."_s,
                 u"Since start: 0 received, 0 forwarded, 0 failed, 0 not forwarded."_s,
             }));
    QVERIFY(warns(status, u"allowed_senders: left out"_s));
    QVERIFY(warns(status, u"Datagrams refused"_s));
    QVERIFY(warns(status, u"Datagrams dropped"_s));
}

void TestRelayStatus::senderListProblemChangesOnlyWhenItDoes()
{
    RelayStatus status;
    QSignalSpy changed(&status, &RelayStatus::changed);
    status.senderListProblem({});
    QCOMPARE(changed.size(), 0);
    // The problem is a whole sentence and is shown word for word, with nothing added.
    const QString problem = u"allowed_senders lists no address or network that can be read "
                            u"(\"*\"): every datagram is refused."_s;
    status.senderListProblem(problem);
    // The same problem again is silent; an empty one below takes the line away and signals once
    // more.
    status.senderListProblem(problem);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(texts(status).first(), problem);
    status.senderListProblem({});
    QCOMPARE(changed.size(), 2);
    QCOMPARE(status.lines().size(), 1);
}

void TestRelayStatus::recordsWaitingForTheCallLog()
{
    RelayStatus status;
    status.callLogFailed(u"a record was not written (disk full)"_s);
    // The first number is how many records wait, the second how many were taken. The next call
    // replaces 1 by 42 and does not add to it.
    status.callLogBacklog(1, 0);
    status.callLogBacklog(42, 0);
    // Place 1, because the call log failure stands at 0.
    QCOMPARE(withoutClock(status).at(1),
             u"42 records waiting for the call log; written in their order as soon as it takes "
             u"them."_s);
    QVERIFY(warns(status, u"42 records waiting"_s));
    // Nothing waits any more and 42 were taken, so the waiting line gives way to one that tells of
    // the recovery.
    status.callLogBacklog(0, 42);
    // In its place, after the failure it followed.
    QCOMPARE(withoutClock(status),
             (QStringList{u"Call log failure at T: a record was not written (disk full)"_s,
                          u"At T the call log took the 42 records that waited."_s,
                          u"Since start: 0 received, 0 forwarded, 0 failed, 0 not forwarded."_s}));
    // Good news is no warning, while the failure line before it stays.
    QVERIFY(!warns(status, u"At "_s));
}

CIDRELAY_TEST_MAIN(TestRelayStatus)
#include "tst_relaystatus.moc"
