// SPDX-License-Identifier: MIT
// The call log on its own thread: order, batches, locks held by other programs, records that
// wait while the log does not take them, the end and what it keeps for the next start.
#include "calllog/calllogwriter.h"
#include "calllog/dbmanager.h"
#include "calllog/spoolfile.h"
#include "common/console.h"
#include "sqlitefiles.h"
#include "testenvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs a CallLogWriter over a real database in a temporary folder and compares what was stored and
// printed with what was handed in. Tests insert numbered records, disturb the file by a lock, a
// write protection or a replacement, and then read it back through a separate connection. Because
// the writer works on its own thread, a test first waits: by a read operation, by finish(), by the
// writer's destructor or by polling. The number in each record, such as 555-7, lets a single list
// comparison show loss, duplicates and wrong order.
LoggedCall call(int number)
{
    return {u"06/18 10:30 AM"_s,     u"01"_s,    u"I"_s, u"S"_s, u"0000"_s, u"G"_s, u"A"_s,
            u"555-%1"_s.arg(number), u"CALLER"_s};
}

// Tries again within milliseconds, so a test waits for events, not for a schedule.
CallLogWriterOptions quickRetries(std::optional<QString> spoolFile = std::nullopt)
{
    CallLogWriterOptions options;
    options.spoolFile = std::move(spoolFile);
    options.retries = RetrySchedule(20ms, 100ms);
    return options;
}

// How many records wait, as the writer last reported it.
class Backlog
{
public:
    // The report keeps this object's address, so it must not be called once the object is gone.
    explicit Backlog(CallLogWriter& writer)
    {
        writer.setBacklogReport([this](qsizetype waiting, qsizetype) { m_waiting = waiting; });
    }
    qsizetype waiting() const { return m_waiting; }

private:
    // Atomic because the writer's report sets it while the test reads it from its own thread.
    std::atomic<qsizetype> m_waiting = 0;
};

// The end is not included: numbers(1, 4) gives 555-1, 555-2 and 555-3, and equal bounds give an
// empty list.
QStringList numbers(int from, int to)
{
    QStringList result;
    for (int number = from; number < to; ++number)
        result.append(u"555-%1"_s.arg(number));
    return result;
}

// Each record prints exactly one of the two lines of its row.
qsizetype outcomeLines(const QStringList& lines)
{
    return lines.count(QString(insertedLine)) + lines.count(QString(notInsertedLine));
}

// A call log that notes how many records each write held.
class WriteCounter : public CallLog
{
public:
    // Keeps only a reference, so the wrapped log has to outlive the counter.
    explicit WriteCounter(CallLog& log) : m_log(log) {}

    bool createDatabase() override { return m_log.createDatabase(); }
    // Goes through insertCalls so that a single record counts as a write of one; passing it
    // straight on would miss it.
    void insertCall(const LoggedCall& call) override { insertCalls({call}); }
    qsizetype insertCalls(const QList<LoggedCall>& calls) override
    {
        {
            // Guards the list against a test that reads it meanwhile. The lock is gone before the
            // database is written, so a slow write does not hold up writes().
            const std::lock_guard lock(m_mutex);
            m_writes.append(calls.size());
        }
        return m_log.insertCalls(calls);
    }
    QStringList loadLatestCalls(int limit) override { return m_log.loadLatestCalls(limit); }
    int countCalls() override { return m_log.countCalls(); }
    void clearLog() override { m_log.clearLog(); }

    // Returns a copy made under the lock, so the caller can compare it while the writer goes on.
    QList<qsizetype> writes()
    {
        const std::lock_guard lock(m_mutex);
        return m_writes;
    }

private:
    CallLog& m_log;
    std::mutex m_mutex;
    QList<qsizetype> m_writes;
};

} // namespace

class TestCallLogWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void operationsKeepTheirOrder();
    void waitingRecordsAreWrittenTogether();
    void lockHeldElsewhereDelaysRowsWithoutLosingThem_data();
    void lockHeldElsewhereDelaysRowsWithoutLosingThem();
    void fileWithoutTableGetsItAndEveryRow();
    void recordsWaitUntilTheLogTakesThem_data();
    void recordsWaitUntilTheLogTakesThem();
    void endKeepsWhatWaitsForTheNextStart();
    void endWaitsForALockNoLongerThanItsDeadline();
    void recordsPastTheBoundArePrinted();
    void spoolFileKeepsEveryCharacter();
    void retriesComeLessOften();
    void fileIsKeptOpenOnlyWhileRecordsCome();
    void recordsCloseBehindAWriteAreWrittenTogether_data();
    void recordsCloseBehindAWriteAreWrittenTogether();

private:
    QStringList storedNumbers();
    QString spoolPath() const { return m_folder->filePath(u"spool.jsonl"_s); }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<DBManager> m_database;
    std::unique_ptr<ConsoleCapture> m_console;
};

// The database gets only a path in a new folder here. Tests call createDatabase() themselves, or
// leave it out to see how the writer copes without a table.
void TestCallLogWriter::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    m_database = std::make_unique<DBManager>(m_folder->filePath(u"database.sqlite"_s));
    m_console = std::make_unique<ConsoleCapture>();
}

// Undoes init() in reverse order, so the folder and the file in it go after the object that uses
// them. Qt Test also runs it after a failed or skipped test.
void TestCallLogWriter::cleanup()
{
    m_console.reset();
    m_database.reset();
    m_folder.reset();
}

// Reads without creating or changing the file. Tests poll this while the file may be missing or
// just being replaced, and in those moments the list is empty instead of ending the program.
// Sorting by id gives the order in which the rows were inserted.
QStringList TestCallLogWriter::storedNumbers()
{
    QStringList numbers;
    const auto rows =
        rowsIfAny(*m_database->pathToDatabase, u"SELECT Number FROM calls ORDER BY id;"_s);
    for (const auto& row : rows.value_or(QList<QList<std::optional<QString>>>()))
        numbers.append(row.value(0).value_or(QString()));
    return numbers;
}

// The clear stands between two inserts. If it ran too early 555-1 would survive, and if it ran too
// late 555-2 would be gone.
void TestCallLogWriter::operationsKeepTheirOrder()
{
    CallLogWriter writer(*m_database);
    QVERIFY(writer.createDatabase());
    writer.insertCall(call(1));
    writer.clearLog();
    writer.insertCall(call(2));
    // A read waits for everything asked for before it.
    QCOMPARE(writer.loadLatestCalls(25),
             QStringList{u"01 I S 0000 G A 06/18 10:30 AM 555-2 CALLER"_s});
    // The printed lines follow the same order as the operations.
    QCOMPARE(m_console->lines(), (QStringList{u"database created"_s, u"Inserted to log."_s,
                                              u"Log cleared."_s, u"Inserted to log."_s}));
}

void TestCallLogWriter::waitingRecordsAreWrittenTogether()
{
    constexpr int count = 500;
    QStringList expected;
    {
        CallLogWriter writer(*m_database);
        QVERIFY(writer.createDatabase());
        // Hands the records in without waiting for any of them, so they can pile up behind the
        // writer's thread.
        for (int number = 0; number < count; ++number) {
            writer.insertCall(call(number));
            expected.append(u"555-%1"_s.arg(number));
        }
        // The end writes everything handed in.
    }
    // Read after the block, when the writer's destructor has written what was left.
    QCOMPARE(storedNumbers(), expected);
    // However the records were grouped into writes, each prints a line of its own. With the one
    // line for the created database that makes 501.
    QCOMPARE(m_console->lines().count(u"Inserted to log."_s), count);
    QCOMPARE(m_console->lines().size(), count + 1);
}

// A plain BEGIN takes no lock until its SELECT reads, which then blocks as a reader. BEGIN
// IMMEDIATE takes the write lock and adds a row, hence the one extra row expected.
void TestCallLogWriter::lockHeldElsewhereDelaysRowsWithoutLosingThem_data()
{
    QTest::addColumn<QByteArray>("transaction");
    QTest::addColumn<int>("othersRows");
    QTest::newRow("reader") << QByteArray("BEGIN; SELECT count(*) FROM calls;") << 0;
    QTest::newRow("writer") << QByteArray("BEGIN IMMEDIATE; INSERT INTO calls (Number) VALUES "
                                          "('other');")
                            << 1;
}

void TestCallLogWriter::lockHeldElsewhereDelaysRowsWithoutLosingThem()
{
    QFETCH(QByteArray, transaction);
    QFETCH(int, othersRows);
    constexpr int count = 20;
    CallLogWriter writer(*m_database);
    QVERIFY(writer.createDatabase());
    {
        // Well within the busy timeout of the call log's connection.
        LockHolder other(*m_database->pathToDatabase, transaction.constData(), 1500ms);
        // Insertion returns without waiting for the lock. After the loop the lock holder's
        // destructor ends the transaction, so the 1500 ms are an upper bound and not the usual
        // wait.
        for (int number = 0; number < count; ++number)
            writer.insertCall(call(number));
    }
    writer.finish();
    // 20 rows beside the reader and 21 beside the writer, whose own row must survive as well.
    QCOMPARE(storedNumbers().size(), count + othersRows);
    QCOMPARE(m_console->lines().count(u"Inserted to log."_s), count);
    // Waiting for a lock is not a failure and must not be printed as one.
    QCOMPARE(m_console->lines().filter(u"Fail"_s), QStringList());
}

void TestCallLogWriter::fileWithoutTableGetsItAndEveryRow()
{
    // Makes a valid database that lacks the calls table. createDatabase() is left out afterwards,
    // so the first insert meets the missing table.
    executeOnFile(*m_database->pathToDatabase, u"CREATE TABLE other (x TEXT);"_s);
    CallLogWriter writer(*m_database);
    for (int number = 0; number < 3; ++number)
        writer.insertCall(call(number));
    writer.finish();
    // The table is made again at the first failure, and every row follows in its order.
    QCOMPARE(storedNumbers(), numbers(0, 3));
    const QStringList lines = m_console->lines();
    QVERIFY(!lines.filter(u"no such table: calls"_s).isEmpty());
    QCOMPARE(lines.filter(u"has no table calls; the table is made again."_s).size(), 1);
    // A record that fails first and is written later still prints one outcome, not two.
    QCOMPARE(outcomeLines(lines), 3);
}

// Removing, replacing or dropping loses the ten records already stored, so 555-10 is the first one
// left. Write protection loses nothing and the list begins at 555-0.
void TestCallLogWriter::recordsWaitUntilTheLogTakesThem_data()
{
    QTest::addColumn<QString>("fault");
    // The first of the records in the log once it takes them again; 0 when none was lost with
    // the file.
    QTest::addColumn<int>("firstKept");
    QTest::newRow("file removed") << u"removed"_s << 10;
    QTest::newRow("file replaced by one that is no database") << u"replaced"_s << 10;
    QTest::newRow("table dropped") << u"dropped"_s << 10;
    QTest::newRow("write-protected, then writable again") << u"write-protected"_s << 0;
}

void TestCallLogWriter::recordsWaitUntilTheLogTakesThem()
{
    QFETCH(QString, fault);
    QFETCH(int, firstKept);
    const QString path = *m_database->pathToDatabase;
    CallLogWriter writer(*m_database, quickRetries());
    const Backlog backlog(writer);
    QVERIFY(writer.createDatabase());
    for (int number = 0; number < 10; ++number)
        writer.insertCall(call(number));
    // Reading waits until the first ten are stored. Otherwise some could still be queued when the
    // fault comes and would turn up in the new file.
    QCOMPARE(writer.loadLatestCalls(25).size(), 10);

    std::unique_ptr<WriteProtection> protection;
    if (fault == u"removed"_s) {
        QVERIFY(QFile::remove(path));
    } else if (fault == u"replaced"_s) {
        // Written under another name and renamed when complete, so the writer cannot meet a
        // half-written file at the path. The old file is removed first because QFile::rename does
        // not overwrite.
        QFile garbage(path + u".new"_s);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, '#').prepend("not a call log\n"));
        garbage.close();
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(garbage.fileName(), path));
    } else if (fault == u"dropped"_s) {
        executeOnFile(path, u"DROP TABLE calls;"_s);
    } else {
        protection = std::make_unique<WriteProtection>(path);
        // Without a protection that really holds, the records would simply be written and there
        // would be nothing to wait for.
        if (!protection->holds())
            QSKIP("this user can write to any file on this file system");
    }
    for (int number = 10; number < 30; ++number)
        writer.insertCall(call(number));
    if (protection) {
        // All twenty have to be waiting before the protection is lifted; otherwise the later line
        // about 20 records that waited could name fewer.
        QTRY_COMPARE(backlog.waiting(), 20);
        protection.reset();
    }

    // Polled before finish(), so the rows must come from the writer's own retries and not from the
    // last attempt at the end.
    QTRY_COMPARE(storedNumbers(), numbers(firstKept, 30));
    writer.finish();
    QCOMPARE(storedNumbers(), numbers(firstKept, 30));
    const QStringList lines = m_console->lines();
    QCOMPARE(outcomeLines(lines), 30);
    if (fault == u"replaced"_s) {
        // The file that was no database is kept under a new name with its contents, not deleted.
        const QStringList aside =
            QDir(m_folder->path()).entryList({u"database.sqlite.broken-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile moved(m_folder->filePath(aside.first()));
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QVERIFY(moved.readAll().startsWith("not a call log"));
        QCOMPARE(lines.filter(u"is not an SQLite database: moved aside as "_s).size(), 1);
    }
    if (fault == u"write-protected"_s) {
        // Announced once for the whole wait, although the writer tries again several times
        // meanwhile.
        QCOMPARE(lines.filter(u"Records wait for the call log: "_s).size(), 1);
        QCOMPARE(lines.count(u"The call log took the 20 records that waited."_s), 1);
        // The twenty are reported as not inserted when they first fail and are not reported again
        // when they get in later: 10 inserted and 20 not inserted make the 30 outcomes above.
        QCOMPARE(lines.count(QString(notInsertedLine)), 20);
    }
}

// Ends one writer while the log refuses records and starts another on the same files, so that the
// spool file carries the records from one to the next.
void TestCallLogWriter::endKeepsWhatWaitsForTheNextStart()
{
    const QString path = *m_database->pathToDatabase;
    {
        CallLogWriter writer(*m_database, quickRetries(spoolPath()));
        QVERIFY(writer.createDatabase());
        writer.insertCall(call(0));
        // Makes sure that record 0 is in the log before the protection begins; the others come
        // after it.
        QCOMPARE(writer.loadLatestCalls(25).size(), 1);
        const WriteProtection protection(path);
        if (!protection.holds())
            QSKIP("this user can write to any file on this file system");
        for (int number = 1; number < 6; ++number)
            writer.insertCall(call(number));
        // Called while the protection still stands. If the end came after it was lifted, the
        // records could go into the log and no spool file would be needed.
        writer.finish();
    }
    QCOMPARE(storedNumbers(), numbers(0, 1));
    QStringList kept;
    // Read through an object of its own, so the check sees what is on disk.
    for (const LoggedCall& waiting : SpoolFile(spoolPath()).read())
        kept.append(waiting.number);
    QCOMPARE(kept, numbers(1, 6));
    // The user's alone, whatever the mask of the process.
    QCOMPARE(QFile(spoolPath()).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadUser | QFileDevice::WriteUser);
    // Each record in a line of its own as well.
    const QStringList lines = m_console->lines();
    for (int number = 1; number < 6; ++number)
        QCOMPARE(lines.count(u"Not written to the call log; kept for the next start: "_s +
                             SpoolFile::recordText(call(number))),
                 1);
    QCOMPARE(lines
                 .filter(u"5 records not written to the call log by the end: kept in %1"_s.arg(
                     spoolPath()))
                 .size(),
             1);

    // The next start writes them before anything else, and the file goes.
    ConsoleCapture nextStart;
    CallLogWriter writer(*m_database, quickRetries(spoolPath()));
    // False because the file exists already; in the first run the same call returned true.
    QVERIFY(!writer.createDatabase());
    writer.insertCall(call(6));
    writer.finish();
    // 555-0 from before, the five kept ones and then the new 555-6: the kept records go ahead of
    // it in the order of their arrival.
    QCOMPARE(storedNumbers(), numbers(0, 7));
    QVERIFY(!QFile::exists(spoolPath()));
    // The five print a common line instead of one each, since their outcomes were printed in the
    // run before. The single inserted line belongs to record 6.
    QCOMPARE(
        nextStart.lines(),
        (QStringList{u"database already exists"_s,
                     u"5 records kept in %1 at the last end: written to the call log before "
                     u"any other."_s.arg(spoolPath()),
                     u"The call log took the 5 records that waited."_s, QString(insertedLine)}));
}

void TestCallLogWriter::endWaitsForALockNoLongerThanItsDeadline()
{
    CallLogWriter writer(*m_database, quickRetries(spoolPath()));
    QVERIFY(writer.createDatabase());
    // Held far longer than the end may take.
    LockHolder other(*m_database->pathToDatabase, "BEGIN EXCLUSIVE;", 10min);
    for (int number = 0; number < 3; ++number)
        writer.insertCall(call(number));
    // Sets the latest end 200 ms from now, against a lock held for ten minutes; finish() then has
    // to give up on the log and keep the records.
    writer.endBy(CallLogWriter::Clock::now() + 200ms);
    writer.finish();
    // The end came while the lock was still held: it did not wait for the lock to go.
    QVERIFY(other.holding());
    // Released before the log is read. Under an exclusive lock the read itself could fail and give
    // an empty list, which would look like the expected result.
    other.release();
    QCOMPARE(SpoolFile(spoolPath()).read().size(), 3);
    QCOMPARE(storedNumbers(), QStringList());
    QCOMPARE(m_console->lines().filter(u"kept for the next start"_s).size(), 3);
}

// With room for three waiting records, the first three of five are kept and 555-3 and 555-4 are
// printed instead.
void TestCallLogWriter::recordsPastTheBoundArePrinted()
{
    CallLogWriterOptions options = quickRetries(spoolPath());
    options.maxWaiting = 3;
    CallLogWriter writer(*m_database, options);
    const Backlog backlog(writer);
    QVERIFY(writer.createDatabase());
    const WriteProtection protection(*m_database->pathToDatabase);
    if (!protection.holds())
        QSKIP("this user can write to any file on this file system");
    for (int number = 0; number < 5; ++number)
        writer.insertCall(call(number));
    // Polled because the writer's thread refuses the records some time after insertCall has
    // returned.
    QTRY_COMPARE(m_console->lines().filter(u"Not kept: 3 records already wait"_s).size(), 2);
    QCOMPARE(backlog.waiting(), 3);
    // The newest are the ones not kept, each in its line.
    for (int number = 3; number < 5; ++number)
        QVERIFY(
            m_console->lines().contains(u"Not kept: 3 records already wait for the call log: "_s +
                                        SpoolFile::recordText(call(number))));
    writer.finish();
    QCOMPARE(SpoolFile(spoolPath()).read().size(), 3);
    // The two that were not kept print an outcome line as well, so no record goes without one.
    QCOMPARE(outcomeLines(m_console->lines()), 5);
}

void TestCallLogWriter::spoolFileKeepsEveryCharacter()
{
    LoggedCall unusual = call(1);
    // Covers what a format of one record per line has to escape: a line break, quotes, a backslash
    // and a control character, along with text outside ASCII.
    unusual.name = u"LINE\nBREAK \"QUOTED\" \\ Zoë 名前 \u0001"_s;
    // A value that looks like the format itself must come back as plain text.
    unusual.number = u"{\"DateTime\": 1}"_s;
    const LoggedCall plain = call(2);
    const SpoolFile spool(spoolPath());
    QVERIFY(spool.write({unusual, plain}).ok());
    QFile file(spoolPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Two records make exactly two line ends, so the break inside the name was escaped.
    QCOMPARE(file.readAll().count('\n'), 2);
    file.close();
    QCOMPARE(spool.read().size(), 2);
    QCOMPARE(spool.read().first().name, unusual.name);
    QCOMPARE(spool.read().first().number, unusual.number);

    // A line that holds no record is left out, and shown.
    QVERIFY(file.open(QIODevice::Append));
    // The first line is not JSON at all and the second is JSON without the fields of a record;
    // both are left out, and the two good records before them still load.
    file.write("not a record\n{\"Line\": 3}\n");
    file.close();
    ConsoleCapture console;
    QCOMPARE(spool.read().size(), 2);
    QCOMPARE(console.lines().filter(u"holds no record and is left out: "_s).size(), 2);
}

void TestCallLogWriter::retriesComeLessOften()
{
    const RetrySchedule schedule;
    QList<qint64> seconds;
    for (int failures = 1; failures <= 10; ++failures)
        seconds.append(
            std::chrono::duration_cast<std::chrono::seconds>(schedule.after(failures)).count());
    // The first five failures wait 2 seconds each, then the delay doubles to 4, 8 and 16. The next
    // doubling would give 32 and is cut to 30, where it stays.
    QCOMPARE(seconds, (QList<qint64>{2, 2, 2, 2, 2, 4, 8, 16, 30, 30}));
}

void TestCallLogWriter::fileIsKeptOpenOnlyWhileRecordsCome()
{
    const QString path = *m_database->pathToDatabase;
    {
        CallLogWriterOptions options;
        // An hour is far longer than the test, so the file must still be open when it is looked
        // at.
        options.releaseFileAfter = 1h;
        CallLogWriter writer(*m_database, options);
        QVERIFY(writer.createDatabase());
        writer.insertCall(call(1));
        // Waits until the record is written; before that the file might not be open yet.
        QCOMPARE(writer.countCalls(), 1);
        const std::optional<bool> open = fileIsOpenHere(path);
        if (!open)
            QSKIP("the open files of a process cannot be listed here");
        QVERIFY(*open);
    }
    CallLogWriterOptions options;
    // Short enough for the idle release to happen while the test polls for it.
    options.releaseFileAfter = 10ms;
    CallLogWriter writer(*m_database, options);
    writer.insertCall(call(2));
    // Idle, it lets go of the file (which can then be unmounted or made read-only); the next
    // record opens it again.
    QTRY_COMPARE(fileIsOpenHere(path), std::optional<bool>(false));
    writer.insertCall(call(3));
    // The record that came after the release is stored too, so letting go of the file lost
    // nothing.
    QTRY_COMPARE(storedNumbers(), numbers(1, 4));
    QCOMPARE(outcomeLines(m_console->lines()), 3);
    QCOMPARE(m_console->lines().count(QString(insertedLine)), 3);
}

void TestCallLogWriter::recordsCloseBehindAWriteAreWrittenTogether_data()
{
    QTest::addColumn<bool>("clockNearZero");
    QTest::newRow("the steady clock") << false;
    // As on a machine that started a moment ago: the gap is measured from the first write, not
    // from the clock's zero.
    QTest::newRow("a clock that starts near zero") << true;
}

void TestCallLogWriter::recordsCloseBehindAWriteAreWrittenTogether()
{
    QFETCH(bool, clockNearZero);
    // Declared before the writer, so it outlives it and its counts can still be read after the
    // writer has ended.
    WriteCounter counter(*m_database);
    CallLogWriterOptions options;
    // Long enough that only an operation or the end ends it.
    options.writeGap = 1h;
    if (clockNearZero) {
        const auto start = CallLogWriter::Clock::now();
        // Starts at 1 ms past zero and then runs on at normal speed. If the time of the last write
        // were taken as zero, only 1 ms of the one-hour gap would seem to have passed and the
        // first record would be held back.
        options.clock = [start] {
            return CallLogWriter::Clock::time_point() + 1ms + (CallLogWriter::Clock::now() - start);
        };
    }
    {
        CallLogWriter writer(counter, options);
        QVERIFY(writer.createDatabase());
        // After the quiet start the first record is written at once.
        writer.insertCall(call(1));
        // Waits for the first record to be stored alone; records handed in earlier could join its
        // write and change the counts.
        QTRY_COMPARE(storedNumbers(), numbers(1, 2));
        for (int number = 2; number <= 4; ++number)
            writer.insertCall(call(number));
        // An operation does not wait: the records before it are written first, together.
        QCOMPARE(writer.countCalls(), 4);
        // One write for the first record, and one for the three that the gap held back until the
        // count was asked for.
        QCOMPARE(counter.writes(), (QList<qsizetype>{1, 3}));
        writer.insertCall(call(5));
        writer.insertCall(call(6));
    }
    // Nor does the end.
    QCOMPARE(counter.writes(), (QList<qsizetype>{1, 3, 2}));
    // Grouping the writes changes neither the order nor the number of the rows.
    QCOMPARE(storedNumbers(), numbers(1, 7));
    QCOMPARE(m_console->lines().count(QString(insertedLine)), 6);
}

CIDRELAY_TEST_MAIN(TestCallLogWriter)
#include "tst_calllogwriter.moc"
