// SPDX-License-Identifier: MIT
// The delivery ledger on real SQLite files: what an entry holds, what a run that did not end
// normally leaves, what is kept, parked requests, and a file that cannot be written.
#include "common/console.h"
#include "common/sqliteconnection.h"
#include "ledger/deliveryledger.h"
#include "ledger/ledgerspool.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

DeliveryEntry entry(const QString& key, std::optional<qint64> parked = std::nullopt,
                    const QDateTime& created = QDateTime::currentDateTimeUtc())
{
    DeliveryEntry entry;
    entry.key = key;
    entry.created = entry.updated = created;
    entry.record = u"01 I S 0000 G A1 01/01 12:00 PM 555-0100 "_s + key;
    entry.url = u"http://127.0.0.1:9/in?n="_s + key;
    entry.kind = DeliveryKind::PlainPost;
    entry.parked = parked;
    return entry;
}

// A call no request could be built for, with its values.
DeliveryEntry notForwarded(const QString& key, const ForwardedCall& call)
{
    DeliveryEntry entry;
    entry.key = key;
    entry.created = entry.updated = QDateTime::currentDateTimeUtc();
    entry.record = u"01 I S 0000 G A1 01/01 12:00 PM "_s + call.phone;
    entry.kind = DeliveryKind::PlainPost;
    entry.outcome = {
        0, DeliveryState::NotForwarded, std::nullopt, u"the supplied URL is empty"_s, {}};
    entry.call = call;
    return entry;
}

QList<SqlRow> query(const QString& path, const QString& sql)
{
    SqliteConnection connection(path);
    if (!connection.open(SqliteConnection::OpenMode::ExistingOnly))
        return {};
    return connection.query(sql, {}).value_or(QList<SqlRow>());
}

QString column(const SqlRow& row, const QString& name)
{
    return row.text(name).value_or(u"NULL"_s);
}

// The value of a query of one row and one column.
QString single(const QString& path, const QString& sql)
{
    const QList<SqlRow> rows = query(path, u"SELECT ("_s + sql + u") AS value"_s);
    return rows.size() == 1 ? column(rows.first(), u"value"_s) : u"no row"_s;
}

QStringList keysIn(const DeliveryEntries& entries)
{
    QStringList keys;
    for (const DeliveryEntry& entry : entries)
        keys.append(entry.key);
    return keys;
}

} // namespace

class TestDeliveryLedger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void entriesFollowTheirDelivery();
    void leftoversOfARunThatDidNotEndBecomeInterrupted();
    void keepsTheNewestOrThoseOfThirtyDays_data();
    void keepsTheNewestOrThoseOfThirtyDays();
    void parkedRequestsComeBackInOrder();
    void findsByStateAndAge();
    void fileThatCannotBeWrittenCostsOneLine();
    void ledgerOfAnEarlierVersionGetsTheRetryColumn();
    void lockHeldAtTheEndIsWaitedForOnlyUntilTheEnd();
    void callsNotForwardedKeepTheirValuesAndCountAsNotDelivered();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};

void TestDeliveryLedger::init()
{
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    m_folder = std::make_unique<QTemporaryDir>();
    m_path = m_folder->filePath(u"deliveries.sqlite"_s);
}

void TestDeliveryLedger::entriesFollowTheirDelivery()
{
    ConsoleCapture console;
    DeliveryLedger ledger(m_path);
    ledger.open();
    const QDateTime created =
        QDateTime::fromString(u"2024-06-18T10:30:00.125Z"_s, Qt::ISODateWithMs);
    ledger.add(entry(u"a"_s, std::nullopt, created));
    ledger.add(entry(u"b"_s, 1, created));
    ledger.update(u"a"_s, {1, DeliveryState::Delivered, 404, {}});
    ledger.update(u"b"_s, {0, DeliveryState::Failed, std::nullopt, u"Not sent."_s});
    QTRY_COMPARE(single(m_path, u"SELECT count(*) FROM deliveries WHERE updated > created"_s),
                 u"2"_s);
    QCOMPARE(single(m_path, u"SELECT journal_mode FROM pragma_journal_mode"_s), u"wal"_s);

    ledger.finish();
    const QStringList columns = {u"id"_s,          u"delivery_key"_s, u"created"_s,  u"record"_s,
                                 u"url"_s,         u"kind"_s,         u"attempts"_s, u"state"_s,
                                 u"last_status"_s, u"last_error"_s,   u"parked"_s};
    QList<QStringList> rows;
    for (const SqlRow& row : query(m_path, u"SELECT * FROM deliveries ORDER BY id"_s)) {
        QVERIFY(ledgerTimeFrom(column(row, u"updated"_s)).isValid());
        rows.append(QStringList());
        for (const QString& name : columns)
            rows.last().append(column(row, name));
    }
    const QString record = u"01 I S 0000 G A1 01/01 12:00 PM 555-0100 "_s;
    const QString url = u"http://127.0.0.1:9/in?n="_s;
    QCOMPARE(rows,
             (QList<QStringList>{
                 {u"1"_s, u"a"_s, u"2024-06-18T10:30:00.125Z"_s, record + u"a"_s, url + u"a"_s,
                  u"post"_s, u"1"_s, u"delivered"_s, u"404"_s, u"NULL"_s, u"NULL"_s},
                 {u"2"_s, u"b"_s, u"2024-06-18T10:30:00.125Z"_s, record + u"b"_s, url + u"b"_s,
                  u"post"_s, u"0"_s, u"failed"_s, u"NULL"_s, u"Not sent."_s, u"1"_s}}));
    QCOMPARE(console.lines(), QStringList());
}

void TestDeliveryLedger::leftoversOfARunThatDidNotEndBecomeInterrupted()
{
    ConsoleCapture console;
    {
        // A run that ends before its deliveries do, as a killed one would.
        DeliveryLedger ledger(m_path);
        ledger.open();
        for (const QString& key : {u"a"_s, u"b"_s, u"c"_s, u"d"_s})
            ledger.add(entry(key, key == u"c"_s ? std::optional<qint64>(1) : std::nullopt));
        // "b" went out, "a" waited in memory to go, "c" waited in the ledger.
        ledger.update(u"b"_s, {1, DeliveryState::Pending, std::nullopt, {}});
        ledger.update(u"d"_s, {1, DeliveryState::Delivered, 200, {}});
    }
    QCOMPARE(console.lines(), QStringList());
    {
        DeliveryLedger ledger(m_path);
        ledger.open();
        QCOMPARE(console.lines(),
                 QStringList{u"Deliveries left pending by a run that did not end normally: 3, now "
                             u"marked interrupted in %1."_s.arg(m_path)});
    }
    QCOMPARE(
        single(
            m_path,
            u"SELECT group_concat(state, ' ') FROM (SELECT state FROM deliveries ORDER BY id)"_s),
        u"interrupted interrupted interrupted delivered"_s);
    QCOMPARE(single(m_path, u"SELECT count(*) FROM deliveries WHERE parked IS NOT NULL"_s), u"0"_s);
    // Only one that surely was not sent says so; the others say that the service may have it.
    QCOMPARE(single(m_path, u"SELECT group_concat(attempts || ':' || last_error, '|') FROM "
                            u"(SELECT attempts, last_error FROM deliveries WHERE state = "
                            u"'interrupted' ORDER BY id)"_s),
             QStringList({u"0:"_s + stoppedAfterSending, u"1:"_s + stoppedAfterSending,
                          u"0:"_s + stoppedBeforeSending})
                 .join(u'|'));
    // Nothing is left pending after that: the next start says nothing.
    DeliveryLedger ledger(m_path);
    ledger.open();
    QCOMPARE(console.lines().size(), 1);
}

void TestDeliveryLedger::keepsTheNewestOrThoseOfThirtyDays_data()
{
    QTest::addColumn<int>("oldRows");
    QTest::addColumn<int>("youngRows");
    QTest::addColumn<int>("kept");
    // Old: 40 days; young: 10 days. The old come first, as they would.
    QTest::newRow("all old") << 10050 << 0 << 10000;
    QTest::newRow("all young") << 0 << 12000 << 12000;
    QTest::newRow("old ones among the newest 10,000") << 50 << 9000 << 9050;
    QTest::newRow("old ones past the newest 10,000") << 1000 << 11000 << 11000;
    QTest::newRow("some old ones among the newest") << 3000 << 8000 << 10000;
}

void TestDeliveryLedger::keepsTheNewestOrThoseOfThirtyDays()
{
    QFETCH(int, oldRows);
    QFETCH(int, youngRows);
    QFETCH(int, kept);
    DeliveryLedger(m_path).open(); // the table
    {
        SqliteConnection connection(m_path);
        QVERIFY(connection.open(SqliteConnection::OpenMode::ExistingOnly));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString insert =
            u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
            u"WHERE i < CAST(?1 AS INTEGER)) "
            u"INSERT INTO deliveries (delivery_key, created, record, url, kind, state, updated) "
            u"SELECT ?2 || i, ?3, '', '', 'post', 'delivered', ?3 FROM n"_s;
        if (oldRows > 0)
            QVERIFY(connection.execute(
                insert, {QString::number(oldRows), u"old"_s, ledgerTime(now.addDays(-40))}));
        if (youngRows > 0)
            QVERIFY(connection.execute(
                insert, {QString::number(youngRows), u"young"_s, ledgerTime(now.addDays(-10))}));
    }
    DeliveryLedger(m_path).open();
    QCOMPARE(single(m_path, u"SELECT count(*) FROM deliveries"_s), QString::number(kept));
    // The newest are those kept.
    QCOMPARE(single(m_path, u"SELECT max(id) - min(id) + 1 FROM deliveries"_s),
             QString::number(kept));
    QCOMPARE(single(m_path, u"SELECT max(id) FROM deliveries"_s),
             QString::number(oldRows + youngRows));
}

void TestDeliveryLedger::parkedRequestsComeBackInOrder()
{
    DeliveryLedger ledger(m_path);
    ledger.open();
    QSignalSpy taken(&ledger, &DeliveryLedger::parkedTaken);
    ledger.add(entry(u"in memory"_s));
    for (qint64 place = 1; place <= 6; ++place)
        ledger.add(entry(u"p%1"_s.arg(place), place));
    // Ended at its deadline before it came back.
    ledger.updateParked(1, 2, {0, DeliveryState::Failed, std::nullopt, u"timed out"_s});
    ledger.takeParked(1, 5);
    QTRY_COMPARE(taken.count(), 1);
    QCOMPARE(taken.first().at(0).toLongLong(), 1);
    QCOMPARE(taken.first().at(1).toLongLong(), 5);
    const auto entries = taken.first().at(2).value<DeliveryEntries>();
    QCOMPARE(keysIn(entries), (QStringList{u"p3"_s, u"p4"_s, u"p5"_s}));
    QCOMPARE(entries.first().url, u"http://127.0.0.1:9/in?n=p3"_s);
    QCOMPARE(entries.first().parked, 3);
}

void TestDeliveryLedger::findsByStateAndAge()
{
    DeliveryLedger ledger(m_path);
    ledger.open();
    QSignalSpy found(&ledger, &DeliveryLedger::found);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int day = 5; day >= 1; --day)
        ledger.add(entry(u"%1 days"_s.arg(day), std::nullopt, now.addDays(-day)));
    ledger.update(u"4 days"_s, {1, DeliveryState::Failed, 503, u"busy"_s});
    ledger.update(u"2 days"_s, {1, DeliveryState::Failed, std::nullopt, u"refused"_s});
    ledger.update(u"1 days"_s, {1, DeliveryState::Failed, std::nullopt, u"refused"_s});

    const quint64 failedBeforeYesterday =
        ledger.find({DeliveryState::Failed, now.addDays(-1).addSecs(-60), 10});
    const quint64 oldestTwo = ledger.find({std::nullopt, {}, 2});
    QTRY_COMPARE(found.count(), 2);
    QCOMPARE(found.at(0).at(0).toULongLong(), failedBeforeYesterday);
    const auto failed = found.at(0).at(1).value<DeliveryEntries>();
    QCOMPARE(keysIn(failed), (QStringList{u"4 days"_s, u"2 days"_s}));
    QCOMPARE(failed.first().outcome, (DeliveryOutcome{1, DeliveryState::Failed, 503, u"busy"_s}));
    QCOMPARE(found.at(1).at(0).toULongLong(), oldestTwo);
    QCOMPARE(keysIn(found.at(1).at(1).value<DeliveryEntries>()),
             (QStringList{u"5 days"_s, u"4 days"_s}));
}

void TestDeliveryLedger::ledgerOfAnEarlierVersionGetsTheRetryColumn()
{
    {
        // As a version without retries made it, with one call delivered.
        SqliteConnection old(m_path);
        QVERIFY(old.open(SqliteConnection::OpenMode::CreateIfMissing));
        QVERIFY(old.execute(
            u"CREATE TABLE deliveries (id INTEGER PRIMARY KEY AUTOINCREMENT, delivery_key TEXT "
            u"NOT NULL UNIQUE, created TEXT NOT NULL, record TEXT NOT NULL, url TEXT NOT NULL, "
            u"kind TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL, "
            u"last_status INTEGER, last_error TEXT, updated TEXT NOT NULL, parked INTEGER)"_s,
            {}));
        QVERIFY(old.execute(u"INSERT INTO deliveries (delivery_key, created, record, url, kind, "
                            u"attempts, state, last_status, updated) VALUES ('old', "
                            u"'2031-01-01T00:00:00.000Z', 'r', 'http://h/?a', 'post', 1, "
                            u"'delivered', 200, '2031-01-01T00:00:00.000Z')"_s,
                            {}));
    }
    ConsoleCapture console;
    DeliveryLedger ledger(m_path);
    ledger.open();
    DeliveryOutcome waiting{1, DeliveryState::Pending, std::nullopt, u"refused"_s, {}};
    waiting.retryAt = QDateTime::fromString(u"2031-01-01T00:00:02.000Z"_s, Qt::ISODateWithMs);
    ledger.add(entry(u"new"_s));
    ledger.update(u"new"_s, waiting);
    QSignalSpy found(&ledger, &DeliveryLedger::found);
    ledger.find({});
    QVERIFY(found.wait());
    const auto entries = found.first().at(1).value<DeliveryEntries>();
    QCOMPARE(keysIn(entries), (QStringList{u"old"_s, u"new"_s}));
    QCOMPARE(entries.at(0).outcome.state, DeliveryState::Delivered);
    QCOMPARE(entries.at(0).outcome.retryAt, QDateTime());
    QCOMPARE(entries.at(1).outcome.retryAt, waiting.retryAt);
    // And the column of the values of calls that were not forwarded.
    QCOMPARE(single(m_path, u"SELECT count(*) FROM pragma_table_info('deliveries') WHERE name = "
                            u"'call_values'"_s),
             u"1"_s);
}

void TestDeliveryLedger::fileThatCannotBeWrittenCostsOneLine()
{
    // The folder is not there yet: nothing can be written, whoever runs the test.
    const QString folder = m_folder->filePath(u"later"_s);
    const QString path = folder + u"/deliveries.sqlite"_s;
    ConsoleCapture console;
    DeliveryLedger ledger(path);
    QSignalSpy failures(&ledger, &DeliveryLedger::failureChanged);
    QSignalSpy taken(&ledger, &DeliveryLedger::parkedTaken);
    ledger.open();
    ledger.add(entry(u"a"_s));
    ledger.add(entry(u"b"_s, 1));
    ledger.update(u"a"_s, {1, DeliveryState::Delivered, 200, {}});
    // A parked request comes back from memory.
    ledger.takeParked(1, 1);
    QTRY_COMPARE(taken.count(), 1);
    QCOMPARE(keysIn(taken.first().at(2).value<DeliveryEntries>()), QStringList{u"b"_s});
    QCOMPARE(console.lines().size(), 1);
    QVERIFY2(
        console.lines().first().startsWith(u"Cannot write the delivery ledger %1: "_s.arg(path)),
        qPrintable(console.lines().first()));
    QCOMPARE(failures.count(), 1);
    QVERIFY(!failures.first().first().toString().isEmpty());

    // Once it can be written, everything is, in order.
    QVERIFY(QDir().mkpath(folder));
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 2, 30000);
    QCOMPARE(failures.last().first().toString(), QString());
    QCOMPARE(
        single(path,
               u"SELECT group_concat(entry, ' ') FROM "
               u"(SELECT delivery_key || ':' || state AS entry FROM deliveries ORDER BY id)"_s),
        u"a:delivered b:pending"_s);
    QCOMPARE(console.lines().size(), 1);
}

void TestDeliveryLedger::lockHeldAtTheEndIsWaitedForOnlyUntilTheEnd()
{
    ConsoleCapture console;
    {
        DeliveryLedger ledger(m_path);
        ledger.open();
        // An entry written before, whose outcome comes later.
        ledger.add(entry(u"b"_s));
        QTRY_COMPARE(single(m_path, u"SELECT count(*) FROM deliveries"_s), u"1"_s);
        // Another program holds the file's write lock and keeps it.
        SqliteConnection other(m_path);
        QVERIFY(other.open(SqliteConnection::OpenMode::ExistingOnly));
        QVERIFY(other.execute(u"BEGIN IMMEDIATE"_s, {}));
        ledger.add(entry(u"a"_s));
        ledger.update(u"a"_s, {1, DeliveryState::Delivered, 200, {}});
        ledger.update(u"b"_s, {1, DeliveryState::Failed, 503, u"busy"_s});
        ledger.endBy(DeliveryLedger::Clock::now() + 200ms);
        ledger.finish();
        QVERIFY(ledger.keptEverything());
        const QStringList lines = console.lines();
        // The entry and its outcome are one change while neither is written; they wait in the
        // spool file for the next start.
        const LedgerSpool spool(m_path);
        QVERIFY2(!lines.isEmpty() &&
                     lines.last().startsWith(
                         u"Changes to the delivery ledger %1 not written before the end: 2 ("_s.arg(
                             m_path)) &&
                     lines.last().endsWith(u"they are kept in %1, and the next start writes them "
                                           u"first."_s.arg(spool.path())),
                 qPrintable(lines.join(u'\n')));
        QVERIFY(other.execute(u"ROLLBACK"_s, {}));
        QCOMPARE(single(m_path, u"SELECT group_concat(delivery_key || ':' || state) FROM "
                                u"deliveries"_s),
                 u"b:pending"_s);
        QCOMPARE(QFile::permissions(spool.path()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);
    }
    // The next start writes them before anything else, and the spool file goes.
    const qsizetype before = console.lines().size();
    DeliveryLedger ledger(m_path);
    ledger.open();
    QCOMPARE(single(m_path, u"SELECT group_concat(entry, ' ') FROM (SELECT delivery_key || ':' || "
                            u"state || ':' || ifnull(last_status, '') AS entry FROM deliveries "
                            u"ORDER BY id)"_s),
             u"b:failed:503 a:delivered:200"_s);
    QVERIFY(!QFile::exists(LedgerSpool(m_path).path()));
    QCOMPARE(console.lines().mid(before),
             QStringList{
                 u"The delivery ledger %1 took the 2 changes that the last end kept in %2."_s.arg(
                     m_path, LedgerSpool(m_path).path())});
}

void TestDeliveryLedger::callsNotForwardedKeepTheirValuesAndCountAsNotDelivered()
{
    ConsoleCapture console;
    const ForwardedCall first{u"01"_s,       u"01/01 12:00 PM"_s,
                              u"555-0101"_s, u"O'BRIEN; \"JO\""_s,
                              u"I"_s,        u"S"_s,
                              u"n/a"_s,      u"0000"_s,
                              u"1"_s,        u"A"_s,
                              u"000042"_s};
    ForwardedCall second = first;
    second.phone = u"555-0102"_s;
    second.name = u"ÅSA ☎"_s;
    {
        DeliveryLedger ledger(m_path);
        ledger.open();
        ledger.add(notForwarded(u"first"_s, first));
        ledger.add(entry(u"delivered"_s));
        ledger.update(u"delivered"_s, {1, DeliveryState::Delivered, 200, {}});
        QTRY_COMPARE(single(m_path, u"SELECT count(*) FROM deliveries WHERE state <> 'pending'"_s),
                     u"2"_s);
        // Another program holds the lock to the end: what follows waits in the spool file.
        SqliteConnection other(m_path);
        QVERIFY(other.open(SqliteConnection::OpenMode::ExistingOnly));
        QVERIFY(other.execute(u"BEGIN IMMEDIATE"_s, {}));
        ledger.add(notForwarded(u"second"_s, second));
        // The first was built at a resend, sent, and answered "not now".
        ledger.update(u"first"_s, {1, DeliveryState::Failed, 503, u"busy"_s},
                      QUrl(u"http://user:secret@127.0.0.1:9/in?p=555-0101"_s));
        ledger.endBy(DeliveryLedger::Clock::now() + 200ms);
        ledger.finish();
        QVERIFY(ledger.keptEverything());
        QVERIFY(other.execute(u"ROLLBACK"_s, {}));
    }
    DeliveryLedger ledger(m_path);
    ledger.open();
    QCOMPARE(single(m_path, u"SELECT group_concat(entry, ' ') FROM (SELECT delivery_key || ':' || "
                            u"state || ':' || url AS entry FROM deliveries ORDER BY id)"_s),
             u"first:failed:http://user@127.0.0.1:9/in?p=555-0101 delivered:delivered:"
             u"http://127.0.0.1:9/in?n=delivered second:not-forwarded:"_s);

    // Counted with the calls not delivered, and read back with their values.
    QSignalSpy counted(&ledger, &DeliveryLedger::counted);
    DeliveryQuery notDelivered;
    notDelivered.notDelivered = true;
    ledger.count(notDelivered);
    QVERIFY(counted.wait());
    QCOMPARE(counted.first().at(1).toLongLong(), 2);
    QSignalSpy found(&ledger, &DeliveryLedger::found);
    ledger.find(notDelivered);
    QVERIFY(found.wait());
    const auto entries = found.first().at(1).value<DeliveryEntries>();
    QCOMPARE(keysIn(entries), (QStringList{u"first"_s, u"second"_s}));
    QCOMPARE(entries.at(0).call, std::optional(first));
    QCOMPARE(entries.at(1).call, std::optional(second));
    QCOMPARE(entries.at(1).outcome.state, DeliveryState::NotForwarded);
    QCOMPARE(entries.at(1).outcome.lastError, u"the supplied URL is empty"_s);
    QCOMPARE(entries.at(1).url, QString());
}

CIDRELAY_TEST_MAIN(TestDeliveryLedger)
#include "tst_deliveryledger.moc"
