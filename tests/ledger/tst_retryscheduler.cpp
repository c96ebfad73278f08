// SPDX-License-Identifier: MIT
// Calls tried again on a driven clock, with a real ledger file: when, for which failures, until
// when, and what is taken up at start.
#include "common/console.h"
#include "ledger/deliveryledger.h"
#include "ledger/retryscheduler.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QDateTime callTime = QDateTime::fromString(u"2031-03-04T10:00:00.000Z"_s, Qt::ISODateWithMs);

DeliveryEntry entry(const QString& key, const QDateTime& created, DeliveryKind kind)
{
    DeliveryEntry entry;
    entry.key = key;
    entry.created = entry.updated = created;
    entry.record = u"01 I S 0000 G A1 01/01 12:00 PM 555-0100 "_s + key;
    entry.url = u"http://counter@127.0.0.1:9/in?n="_s + key;
    entry.kind = kind;
    return entry;
}

DeliveryRequest retriedCall(const QDateTime& created)
{
    DeliveryRequest request;
    request.key = u"k"_s;
    request.url = QUrl(u"http://127.0.0.1:9/in?n=1"_s);
    request.created = created;
    request.retried = true;
    request.sendsKey = true;
    return request;
}

} // namespace

class TestRetryScheduler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void waitsGrowToAMinute_data();
    void waitsGrowToAMinute();
    void notNowAnswers_data();
    void notNowAnswers();
    void settingText_data();
    void settingText();
    void attemptOutcomes_data();
    void attemptOutcomes();
    void dueRetriesComeBackWithTheCredentialsOfNow();
    void startTakesUpWhatIsWithinItsTime();
    void retriesOffGiveUpWhatWaits();

private:
    // A scheduler on the driven clock whose retries are collected in m_sent.
    std::unique_ptr<RetryScheduler> scheduler(DeliveryLedger* ledger);
    // Runs until the ledger has written what was handed to it.
    void settle(DeliveryLedger& ledger);

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
    QDateTime m_now;
    QList<DeliveryRequest> m_sent;
};

void TestRetryScheduler::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    m_path = m_folder->filePath(u"deliveries.sqlite"_s);
    m_now = callTime;
    m_sent.clear();
}

std::unique_ptr<RetryScheduler> TestRetryScheduler::scheduler(DeliveryLedger* ledger)
{
    auto retries = std::make_unique<RetryScheduler>(
        ledger, [this](DeliveryRequest request) { m_sent.append(request); },
        [] { return qsizetype(10); });
    retries->setClock([this] { return m_now; });
    retries->setCredentials([] {
        return CurrentCredentials{u"counter"_s, u"pw"_s,
                                  u"http://counter:url-pw@127.0.0.1:9/in?n=%Name"_s};
    });
    return retries;
}

void TestRetryScheduler::settle(DeliveryLedger& ledger)
{
    // Reads wait for the writes before them.
    QSignalSpy counted(&ledger, &DeliveryLedger::counted);
    ledger.count({});
    QVERIFY(counted.wait());
}

void TestRetryScheduler::waitsGrowToAMinute_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("seconds");
    const QList<std::pair<int, int>> table = {{1, 2},  {2, 5},  {3, 15}, {4, 30},
                                              {5, 60}, {6, 60}, {40, 60}};
    for (const auto& [failures, seconds] : table)
        QTest::addRow("after %d", failures) << failures << seconds;
}

void TestRetryScheduler::waitsGrowToAMinute()
{
    QFETCH(int, failures);
    QFETCH(int, seconds);
    QCOMPARE(RetryScheduler::waitAfter(failures), std::chrono::seconds(seconds));
}

void TestRetryScheduler::notNowAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("transient");
    for (const int status : {408, 425, 429, 500, 502, 503, 504, 599})
        QTest::addRow("%d", status) << status << true;
    for (const int status : {200, 204, 301, 400, 401, 404, 409, 410, 600})
        QTest::addRow("%d", status) << status << false;
}

void TestRetryScheduler::notNowAnswers()
{
    QFETCH(int, status);
    QFETCH(bool, transient);
    QCOMPARE(RetryScheduler::isTransientStatus(status), transient);
}

void TestRetryScheduler::settingText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minutes");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("0") << u"0"_s << 0;
    QTest::newRow("2") << u"2"_s << 2;
    QTest::newRow("spaces around") << u" 30 "_s << 30;
    QTest::newRow("negative") << u"-1"_s << -1;
    QTest::newRow("fraction") << u"1.5"_s << -1;
    QTest::newRow("words") << u"ten"_s << -1;
    QTest::newRow("past int") << u"99999999999"_s << -1;
}

void TestRetryScheduler::settingText()
{
    QFETCH(QString, text);
    QFETCH(int, minutes);
    const std::optional<std::chrono::minutes> retryFor = RetryScheduler::retryForFrom(text);
    if (minutes < 0)
        QCOMPARE(retryFor, std::nullopt);
    else
        QCOMPARE(retryFor, std::chrono::minutes(minutes));
}

void TestRetryScheduler::attemptOutcomes_data()
{
    QTest::addColumn<int>("retryFor");
    QTest::addColumn<int>("secondsSinceCall");
    QTest::addColumn<int>("attempts");
    // The attempt's outcome as delivery found it.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("transient");
    QTest::addColumn<bool>("resent");
    QTest::addColumn<int>("expectedState");
    // Seconds from now until the retry; -1 for none.
    QTest::addColumn<int>("retryIn");
    const int failed = int(DeliveryState::Failed);
    const int delivered = int(DeliveryState::Delivered);
    const int pending = int(DeliveryState::Pending);
    const int givenUp = int(DeliveryState::GivenUp);
    QTest::newRow("refused, first") << 2 << 0 << 1 << failed << 0 << true << false << pending << 2;
    QTest::newRow("refused, third") << 2 << 7 << 3 << failed << 0 << true << false << pending << 15;
    QTest::newRow("503 answer") << 2 << 0 << 1 << failed << 503 << false << false << pending << 2;
    QTest::newRow("404 answer") << 2 << 0 << 1 << failed << 404 << false << false << failed << -1;
    QTest::newRow("refused, the next would be past the time")
        << 2 << 100 << 5 << failed << 0 << true << false << givenUp << -1;
    QTest::newRow("refused, the last within the time")
        << 2 << 60 << 5 << failed << 0 << true << false << pending << 60;
    QTest::newRow("a failure that stays")
        << 2 << 0 << 1 << failed << 0 << false << false << failed << -1;
    QTest::newRow("off, refused") << 0 << 0 << 1 << failed << 0 << true << false << failed << -1;
    QTest::newRow("off, 503 answer")
        << 0 << 0 << 1 << failed << 503 << false << false << failed << -1;
    QTest::newRow("delivered") << 2 << 0 << 1 << delivered << 200 << false << false << delivered
                               << -1;
    // Sent again on request: once.
    QTest::newRow("resent, 503 answer")
        << 2 << 0 << 1 << failed << 503 << false << true << failed << -1;
}

void TestRetryScheduler::attemptOutcomes()
{
    QFETCH(int, retryFor);
    QFETCH(int, secondsSinceCall);
    QFETCH(int, attempts);
    QFETCH(int, state);
    QFETCH(int, status);
    QFETCH(bool, transient);
    QFETCH(bool, resent);
    QFETCH(int, expectedState);
    QFETCH(int, retryIn);
    ConsoleCapture console;
    DeliveryLedger ledger(m_path);
    const std::unique_ptr<RetryScheduler> retries = scheduler(&ledger);
    retries->setRetryFor(std::chrono::minutes(retryFor));
    m_now = callTime.addSecs(secondsSinceCall);
    DeliveryRequest request = retriedCall(callTime);
    request.retried = retries->isOn() && !resent;
    const DeliveryOutcome outcome =
        retries->afterAttempt(request,
                              {attempts,
                               DeliveryState(state),
                               status ? std::optional<int>(status) : std::nullopt,
                               u"Connection refused"_s,
                               {}},
                              transient);
    QCOMPARE(int(outcome.state), expectedState);
    QCOMPARE(outcome.attempts, attempts);
    QCOMPARE(outcome.retryAt, retryIn < 0 ? QDateTime() : m_now.addSecs(retryIn));
    // A line for a retry and one for the end of retries; none otherwise.
    const int lines = expectedState == int(DeliveryState::Pending) ||
                      expectedState == int(DeliveryState::GivenUp);
    QCOMPARE(console.lines().size(), lines);
    if (expectedState == int(DeliveryState::Pending))
        QVERIFY2(console.lines().first().contains(
                     m_now.addSecs(retryIn).toLocalTime().toString(u"HH:mm:ss"_s)),
                 qPrintable(console.lines().first()));
}

void TestRetryScheduler::dueRetriesComeBackWithTheCredentialsOfNow()
{
    ConsoleCapture console;
    DeliveryLedger ledger(m_path);
    ledger.open();
    const std::unique_ptr<RetryScheduler> retries = scheduler(&ledger);
    retries->setRetryFor(2min);
    ledger.add(entry(u"get"_s, callTime, DeliveryKind::AuthenticatedGet));
    ledger.add(entry(u"post"_s, callTime, DeliveryKind::PlainPost));
    for (const QString& key : {u"get"_s, u"post"_s})
        ledger.update(
            key, retries->afterAttempt(
                     retriedCall(callTime),
                     {1, DeliveryState::Failed, std::nullopt, u"Connection refused"_s, {}}, true));
    settle(ledger);

    // Not yet due.
    m_now = callTime.addMSecs(1999);
    QSignalSpy taken(&ledger, &DeliveryLedger::retriesTaken);
    retries->sendDue();
    QVERIFY(taken.wait());
    // The scheduler hears of it after the spy, through its queue.
    QCoreApplication::processEvents();
    QVERIFY(m_sent.isEmpty());

    m_now = callTime.addSecs(2);
    retries->sendDue();
    QTRY_COMPARE(m_sent.size(), 2);
    const DeliveryRequest& get = m_sent.at(0);
    QCOMPARE(get.key, u"get"_s);
    QVERIFY(get.authenticated);
    QCOMPARE(get.authorization, "Basic " + QByteArray("counter:pw").toBase64());
    QCOMPARE(get.attempts, 1);
    QCOMPARE(get.created, callTime);
    QVERIFY(get.retried);
    QVERIFY(get.sendsKey);
    // The password of the URL in use goes to the same service and user.
    QCOMPARE(get.url.password(), u"url-pw"_s);
    QVERIFY(!m_sent.at(1).authenticated);
    QCOMPARE(m_sent.at(1).key, u"post"_s);

    // Taken once: they wait in memory now.
    taken.clear();
    retries->sendDue();
    QVERIFY(taken.wait());
    QCoreApplication::processEvents();
    QCOMPARE(m_sent.size(), 2);
}

void TestRetryScheduler::startTakesUpWhatIsWithinItsTime()
{
    {
        // A run that did not end: its deliveries stay pending.
        ConsoleCapture console;
        DeliveryLedger ledger(m_path);
        ledger.open();
        ledger.add(entry(u"old"_s, callTime.addSecs(-121), DeliveryKind::PlainPost));
        ledger.add(entry(u"recent"_s, callTime.addSecs(-60), DeliveryKind::PlainPost));
        settle(ledger);
    }
    ConsoleCapture console;
    DeliveryLedger ledger(m_path);
    ledger.open();
    const std::unique_ptr<RetryScheduler> retries = scheduler(&ledger);
    retries->setRetryFor(2min);
    retries->pickUp();
    QTRY_COMPARE(m_sent.size(), 1);
    QCOMPARE(m_sent.first().key, u"recent"_s);
    QTRY_VERIFY(
        console.lines().contains(u"1 call not delivered by an earlier run will be tried again."_s));
    QSignalSpy found(&ledger, &DeliveryLedger::found);
    const quint64 ticket = ledger.find({DeliveryState::Interrupted, {}, 10});
    QVERIFY(found.wait());
    QCOMPARE(found.first().at(0).value<quint64>(), ticket);
    const auto interrupted = found.first().at(1).value<DeliveryEntries>();
    QCOMPARE(interrupted.size(), 1);
    QCOMPARE(interrupted.first().key, u"old"_s);
}

void TestRetryScheduler::retriesOffGiveUpWhatWaits()
{
    {
        ConsoleCapture console;
        DeliveryLedger ledger(m_path);
        ledger.open();
        const std::unique_ptr<RetryScheduler> retries = scheduler(&ledger);
        retries->setRetryFor(2min);
        ledger.add(entry(u"waits"_s, callTime, DeliveryKind::PlainPost));
        ledger.update(u"waits"_s,
                      retries->afterAttempt(
                          retriedCall(callTime),
                          {1, DeliveryState::Failed, std::nullopt, u"Connection refused"_s, {}},
                          true));
        settle(ledger);
    }
    ConsoleCapture console;
    DeliveryLedger ledger(m_path);
    ledger.open();
    const std::unique_ptr<RetryScheduler> retries = scheduler(&ledger);
    retries->pickUp();
    QTRY_VERIFY(console.lines().contains(
        u"Retries are off: 1 call that waited to be tried again given up."_s));
    QSignalSpy found(&ledger, &DeliveryLedger::found);
    ledger.find({DeliveryState::GivenUp, {}, 10});
    QVERIFY(found.wait());
    const auto givenUp = found.first().at(1).value<DeliveryEntries>();
    QCOMPARE(givenUp.size(), 1);
    QCOMPARE(givenUp.first().outcome.retryAt, QDateTime());
    QCOMPARE(givenUp.first().outcome.lastError, u"Retries are off."_s);
    QVERIFY(m_sent.isEmpty());
}

CIDRELAY_TEST_MAIN(TestRetryScheduler)
#include "tst_retryscheduler.moc"
