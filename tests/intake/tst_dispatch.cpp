// SPDX-License-Identifier: MIT
#include "calllog/dbmanager.h"
#include "common/console.h"
#include "common/sqliteconnection.h"
#include "common/statedirectory.h"
#include "httprecorder.h"
#include "intake/recorddispatcher.h"
#include "intake/udplistener.h"
#include "relayharness.h"
#include "testenvironment.h"

#include <QSignalSpy>
#include <QTimer>

#include <QTest>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The dispatch of records: the record dispatcher on its own, with a real SQLite file and a
// real HTTP server on loopback; then the whole road from a UDP datagram through the
// controller's socket to the log view.
class TestDispatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void repeatWithinWindowHasNoEffect();
    void sameRecordBehindAnotherHeaderIsHandledAgain();
    void basicUnitForwardsStartRecordsOnly();
    void forwardedValues_data();
    void forwardedValues();
    void detailRecordWithoutStatusParameterIsDroppedAndRemembered();
    void callLogGetsTheRingTypeAndTheLogViewNoHeader();
    void unmatchedTextsLeaveNoTrace_data();
    void unmatchedTextsLeaveNoTrace();
    void unusableCallLogStillForwardsAndShows();

    void datagramsReachTheLogView();
    void burstLosesNothing();
    void burstLeavesTheEventLoopTurning();
    void finishHandlesEverythingAndGivesUpTheRest();
    void recordsAndTestSendsHaveLedgerEntries();
    void portAlreadyTaken();

private:
    void handle(const QByteArray& datagram) { dispatcher->handleDatagram(datagram); }
    // Handles a record of its own and waits for its request: the requests of every record
    // handled before have arrived by then.
    void forwardMarkerAndWait(int expectedRequests);
    QStringList queries() const;
    // The relay of `harness` forwards through the supplied URL to the service and listens.
    [[nodiscard]] bool startRelay(RelayHarness& harness);
    int storedRows() { return DBManager::shared().loadLatestCalls(1000).size(); }

    std::unique_ptr<ConsoleCapture> console;
    std::unique_ptr<HttpRecorder> service;
    std::unique_ptr<CallForwarder> forwarder;
    std::unique_ptr<RecordDispatcher> dispatcher;
    DispatchRules rules;
    QStringList shown;
};

namespace {

const QByteArray header = "^^<U>000042$";
const QByteArray startRecord = "01 I S 0000 G A1 01/01 12:00 PM 555-0100       JANE DOE";
const QByteArray endRecord = "01 I E 0030 G A1 01/01 12:01 PM 555-0100       JANE DOE";
const QByteArray detailRecord = "02 N             01/01 12:00:00";
const QString everyVariable =
    u"?u=%UnitNumber&l=%Line&t=%Time&p=%Phone&n=%Name&io=%IO&se=%SE&s=%Status&d=%Duration"
    u"&rn=%RingNumber&rt=%RingType"_s;

} // namespace

void TestDispatch::initTestCase()
{
    ConsoleCapture quiet;
    DBManager::shared().createDatabase();
}

void TestDispatch::init()
{
    console = std::make_unique<ConsoleCapture>();
    DBManager::shared().clearLog();
    service = std::make_unique<HttpRecorder>();
    forwarder = std::make_unique<CallForwarder>();
    shown.clear();
    // The supplied URL with every variable, the deluxe unit, a parameter for the line status.
    rules = {service->baseUrl() + u"/in"_s + everyVariable, false, true, {}};
    dispatcher = std::make_unique<RecordDispatcher>(
        DBManager::shared(), *forwarder, [this] { return rules; },
        [this](const QString& text, const Forwarding*) { shown.append(text); });
}

void TestDispatch::cleanup()
{
    dispatcher.reset();
    forwarder.reset();
    service.reset();
    console.reset();
}

void TestDispatch::forwardMarkerAndWait(int expectedRequests)
{
    handle(header + "09 O S 0000 G A1 01/01 12:00 PM 555-0999       MARKER");
    QTRY_VERIFY(std::any_of(service->requests().cbegin(), service->requests().cend(),
                            [](const auto& request) { return request.target.contains("MARKER"); }));
    QTRY_COMPARE(service->requests().size(), expectedRequests);
}

bool TestDispatch::startRelay(RelayHarness& harness)
{
    harness.toolkit().setOn(Control::rbPastedUrl, true);
    harness.toolkit().setOn(Control::rbDeluxeUnit, true);
    harness.toolkit().setText(Control::tbSuppliedUrl,
                              service->baseUrl() + u"/in"_s + everyVariable);
    return harness.listen();
}

QStringList TestDispatch::queries() const
{
    QStringList result;
    for (const HttpRecorder::Request& request : service->requests())
        result.append(QString::fromLatin1(request.target.mid(request.target.indexOf('?') + 1)));
    return result;
}

void TestDispatch::repeatWithinWindowHasNoEffect()
{
    handle(header + startRecord + "\r\n");
    handle(header + startRecord + "\r\n");
    QCOMPARE(shown, QStringList{QString::fromLatin1(startRecord)});
    QCOMPARE(storedRows(), 1);
    forwardMarkerAndWait(2);
}

void TestDispatch::sameRecordBehindAnotherHeaderIsHandledAgain()
{
    handle(header + startRecord);
    handle("^^<U>000043$" + startRecord);
    QCOMPARE(shown, QStringList(2, QString::fromLatin1(startRecord)));
    QTRY_COMPARE(service->requests().size(), 2);
    QVERIFY(queries().filter(u"u=000042&"_s).size() == 1);
    QVERIFY(queries().filter(u"u=000043&"_s).size() == 1);
}

void TestDispatch::basicUnitForwardsStartRecordsOnly()
{
    rules.basicUnit = true;
    rules.statusParameterNamed = false;
    handle(header + endRecord);
    handle(header + detailRecord);
    handle(header + startRecord);
    QCOMPARE(shown, (QStringList{QString::fromLatin1(endRecord), QString::fromLatin1(detailRecord),
                                 QString::fromLatin1(startRecord)}));
    QCOMPARE(storedRows(), 3);
    QTRY_COMPARE(service->requests().size(), 2);
    QCOMPARE(queries().filter(u"&s=N&"_s).size(), 1);  // the detail record
    QCOMPARE(queries().filter(u"&se=S&"_s).size(), 1); // the start record

    rules.basicUnit = false;
    handle(header + endRecord + "x"); // a new text: both indicators are forwarded now
    QTRY_COMPARE(service->requests().size(), 3);
    QCOMPARE(queries().filter(u"&se=E&"_s).size(), 1);
}

void TestDispatch::forwardedValues_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("query");

    QTest::newRow("call record")
        << header + startRecord + "\r\n"
        << u"u=000042&l=01&t=01/01%2012:00%20PM&p=555-0100%20%20%20%20%20%20%20&n=JANE%20DOE"
           u"&io=I&se=S&s=n/a&d=0000&rn=1&rt=A"_s;
    QTest::newRow("detail record")
        << header + detailRecord + "\r\n"
        << u"u=000042&l=02&t=01/01%2012:00:00&p=&n=&io=&se=&s=N&d=&rn=&rt="_s;
    // Real units put their numbers into the header as raw bytes.
    QTest::newRow("binary header")
        << QByteArray("^^<U>\x00\x81\xff\x01\x02\x03<S>\x00\x00\x00\x00\x00\x00$", 21) + startRecord
        << u"u=%00%C2%81%C3%BF%01%02%03&l=01&t=01/01%2012:00%20PM&p=555-0100%20%20%20%20%20%20%20"
           u"&n=JANE%20DOE&io=I&se=S&s=n/a&d=0000&rn=1&rt=A"_s;
}

void TestDispatch::forwardedValues()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, query);
    handle(datagram);
    QTRY_COMPARE(service->requests().size(), 1);
    QCOMPARE(queries().first(), query);
    QCOMPARE(service->requests().first().method, QByteArray("POST"));
}

void TestDispatch::detailRecordWithoutStatusParameterIsDroppedAndRemembered()
{
    rules.statusParameterNamed = false;
    handle(header + detailRecord);
    rules.statusParameterNamed = true;
    handle(header + detailRecord); // remembered above: still a repeat
    QCOMPARE(shown, QStringList());
    QCOMPARE(storedRows(), 0);
    forwardMarkerAndWait(1);
    QVERIFY(dispatcher->duplicates().isDuplicate(QString::fromLatin1(header + detailRecord)));
}

void TestDispatch::callLogGetsTheRingTypeAndTheLogViewNoHeader()
{
    handle(header + startRecord + "\r\n");
    QCOMPARE(shown, QStringList{QString::fromLatin1(startRecord)});
    QCOMPARE(DBManager::shared().loadLatestCalls(25),
             QStringList{u"01 I S 0000 G A 01/01 12:00 PM 555-0100        JANE DOE"_s});
}

void TestDispatch::unmatchedTextsLeaveNoTrace_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("no record") << QByteArray("^^<U>000042$hello, this is not a record");
    QTest::newRow("too short") << QByteArray("01 N 01/01");
    QTest::newRow("lower-case record")
        << header + QByteArray(startRecord).replace(" I S ", " i s ");
    QTest::newRow("empty") << QByteArray();
}

void TestDispatch::unmatchedTextsLeaveNoTrace()
{
    QFETCH(QByteArray, datagram);
    handle(datagram);
    handle(datagram);
    QCOMPARE(shown, QStringList());
    QVERIFY(dispatcher->duplicates().isEmpty());
    QCOMPARE(storedRows(), 0);
    forwardMarkerAndWait(1);
}

void TestDispatch::unusableCallLogStillForwardsAndShows()
{
    // A call log without a place for its file: every insert fails.
    DBManager nowhere(std::nullopt);
    RecordDispatcher withoutLog(
        nowhere, *forwarder, [this] { return rules; },
        [this](const QString& text, const Forwarding*) { shown.append(text); });
    withoutLog.handleDatagram(header + startRecord);
    withoutLog.handleDatagram(header + detailRecord);
    QCOMPARE(shown,
             (QStringList{QString::fromLatin1(startRecord), QString::fromLatin1(detailRecord)}));
    QTRY_COMPARE(service->requests().size(), 2);
    QCOMPARE(console->lines().count(u"Failed to insert to log."_s), 2);
}

void TestDispatch::datagramsReachTheLogView()
{
    RelayHarness harness;
    QVERIFY(startRelay(harness));
    harness.send(header + startRecord + "\r\n");
    harness.send(header + startRecord + "\r\n");
    QVERIFY(harness.waitUntilHandled());
    QCOMPARE(harness.logLines().first(), QString::fromLatin1(startRecord));
    QCOMPARE(harness.logLines().size(), 2); // the record and the marker
    QTRY_COMPARE(service->requests().size(), 2);
    QVERIFY(harness.controller().isDuplicate(QString::fromLatin1(header + startRecord + "\r\n")));
}

void TestDispatch::burstLosesNothing()
{
    constexpr int count = 1000;
    RelayHarness harness; // a thousand "Inserted to log." lines
    QVERIFY(startRelay(harness));
    for (int i = 0; i < count; ++i)
        harness.send(header + startRecord + " #" + QByteArray::number(i));
    QTRY_COMPARE_WITH_TIMEOUT(harness.logLines().size(), count, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(storedRows(), count, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(service->requests().size(), count, 60000);
    const QStringList lines = harness.logLines();
    for (int i = 0; i < count; ++i)
        QVERIFY(lines[i].endsWith(u" #"_s + QString::number(i)));
}

namespace {

// A log view that takes its time for each line, as a real window's does.
class SlowLogView : public RecordingToolkit
{
public:
    void appendToLogView(const QString& text) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        RecordingToolkit::appendToLogView(text);
    }
};

} // namespace

void TestDispatch::burstLeavesTheEventLoopTurning()
{
    constexpr int count = 3000;
    SlowLogView window;
    RelayHarness harness(window);
    QVERIFY(startRelay(harness));
    // Sent while this thread handles no event: the burst waits for it as a whole.
    for (int i = 0; i < count; ++i)
        harness.send(header + startRecord + " #" + QByteArray::number(i));

    // A timer that is always due, and an event queued at the end of each slice: both must have
    // run before the next slice starts.
    int ticks = 0;
    QTimer alwaysDue;
    alwaysDue.setInterval(0);
    connect(&alwaysDue, &QTimer::timeout, &alwaysDue, [&ticks] { ++ticks; });
    alwaysDue.start();
    int slices = 0;
    int ticksAtLastSlice = -1;
    int queuedEventsRun = 0;
    QStringList stalls;
    connect(&harness.relay().listener(), &UdpListener::sliceDelivered, &alwaysDue, [&] {
        if (slices > 0 && (ticks == ticksAtLastSlice || queuedEventsRun < slices))
            stalls.append(u"before slice %1"_s.arg(slices + 1));
        ++slices;
        ticksAtLastSlice = ticks;
        QMetaObject::invokeMethod(
            &alwaysDue, [&queuedEventsRun] { ++queuedEventsRun; }, Qt::QueuedConnection);
    });
    QTRY_COMPARE_WITH_TIMEOUT(harness.toolkit().logView.count(u"\r\n"_s), count, 60000);
    // Each line takes at least 0.1 ms, so the burst needs well over one slice.
    QVERIFY2(slices > 1, qPrintable(u"%1 slice(s)"_s.arg(slices)));
    QVERIFY2(stalls.isEmpty(), qPrintable(u"nothing else ran "_s + stalls.join(u", "_s)));
}

void TestDispatch::finishHandlesEverythingAndGivesUpTheRest()
{
    // A service that never answers: every request is still under way or waiting at the end.
    service->setSilent(true);
    constexpr int count = HttpDelivery::maxInFlightPerHost + 10;
    RelayHarness harness;
    QVERIFY(startRelay(harness));
    for (int i = 0; i < count; ++i)
        harness.send(header + startRecord + " #" + QByteArray::number(i));
    QVERIFY(harness.waitUntilHandled());

    harness.relay().finish(100ms);
    const QStringList lines = harness.printed();
    // The records and the marker: every row written, every request given its line.
    QCOMPARE(lines.count(u"Inserted to log."_s), count + 1);
    QCOMPARE(storedRows(), count + 1);
    QCOMPARE(lines.filter(u"before shutdown."_s).size(), count + 1);
    QCOMPARE(lines.count(u"Error posting to Cloud: no answer before shutdown."_s),
             HttpDelivery::maxInFlightPerHost);
    // Nothing is read after the end.
    QCOMPARE(harness.port(), 0);
}

namespace {

// The entries of the relay's delivery ledger past entry `after`, oldest first, as "record | url |
// kind | state".
QStringList ledgerEntries(qint64 after)
{
    SqliteConnection ledger(stateDirectory() + u"/deliveries.sqlite"_s);
    if (!ledger.open(SqliteConnection::OpenMode::ExistingOnly))
        return {};
    const std::optional<QList<SqlRow>> rows = ledger.query(
        u"SELECT record || ' | ' || url || ' | ' || kind || ' | ' || state AS entry, id "
        u"FROM deliveries WHERE id > ?1 ORDER BY id"_s,
        {QString::number(after)});
    QStringList entries;
    for (const SqlRow& row : rows.value_or(QList<SqlRow>()))
        entries.append(row.text(u"entry"_s).value_or(QString()));
    return entries;
}

qint64 lastLedgerEntry()
{
    SqliteConnection ledger(stateDirectory() + u"/deliveries.sqlite"_s);
    if (!ledger.open(SqliteConnection::OpenMode::ExistingOnly))
        return 0;
    const std::optional<QList<SqlRow>> rows =
        ledger.query(u"SELECT coalesce(max(id), 0) AS last FROM deliveries"_s, {});
    return rows && !rows->isEmpty() ? rows->first().text(u"last"_s).value_or(QString()).toLongLong()
                                    : 0;
}

} // namespace

void TestDispatch::recordsAndTestSendsHaveLedgerEntries()
{
    const qint64 before = lastLedgerEntry();
    RelayHarness harness;
    QVERIFY(startRelay(harness));
    harness.send(header + startRecord);
    QVERIFY(harness.waitUntilHandled());
    harness.controller().btnTestSuppliedUrl_Click();
    QTRY_COMPARE(service->requests().size(), 3);
    harness.relay().finish(5s);

    // The URL of the request that holds `text`, whatever the order they arrived in.
    const auto url = [this](const QByteArray& text) {
        for (const HttpRecorder::Request& request : service->requests()) {
            if (request.target.contains(text))
                return service->baseUrl() + QString::fromUtf8(request.target);
        }
        return QString();
    };
    QCOMPARE(ledgerEntries(before),
             (QStringList{QString::fromLatin1(startRecord) + u" | "_s + url("JANE") +
                              u" | post | delivered"_s,
                          u"09 O S 0000 G A1 01/01 12:00 PM 555-0999       HANDLED1 | "_s +
                              url("HANDLED1") + u" | post | delivered"_s,
                          // A test send comes from no record.
                          u" | "_s + url("u=000001") + u" | post | delivered"_s}));
}

void TestDispatch::portAlreadyTaken()
{
    RelayHarness first;
    QVERIFY(first.listen());
    RecordingToolkit toolkit;
    RelayHarness other(toolkit, DBManager::shared(), first.port());
    QVERIFY(!other.listen());
    QCOMPARE(other.printed().size(), 1);
    QVERIFY(other.printed().first().contains(QString::number(first.port())));
}

CIDRELAY_TEST_MAIN(TestDispatch)
#include "tst_dispatch.moc"
