// The call log on its own thread: order, batches, locks held by other programs, the end.
#include "calllog/calllogwriter.h"
#include "calllog/dbmanager.h"
#include "common/console.h"
#include "sqlitefiles.h"
#include "testenvironment.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

LoggedCall call(int number)
{
    return {u"06/18 10:30 AM"_s,     u"01"_s,    u"I"_s, u"S"_s, u"0000"_s, u"G"_s, u"A"_s,
            u"555-%1"_s.arg(number), u"CALLER"_s};
}

// Another program that holds a transaction on the file for a while.
class LockHolder
{
public:
    LockHolder(const QString& path, const char* transaction, std::chrono::milliseconds hold)
    {
        std::promise<void> holding;
        std::future<void> started = holding.get_future();
        m_thread = std::thread([path, transaction, hold, &holding] {
            sqlite3* handle = nullptr;
            sqlite3_open(QFile::encodeName(path).constData(), &handle);
            sqlite3_exec(handle, transaction, nullptr, nullptr, nullptr);
            holding.set_value();
            std::this_thread::sleep_for(hold);
            sqlite3_exec(handle, "COMMIT;", nullptr, nullptr, nullptr);
            sqlite3_close(handle);
        });
        started.wait();
    }
    ~LockHolder() { m_thread.join(); }

private:
    std::thread m_thread;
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
    void fileWithoutTableReportsEveryRow();

private:
    QStringList storedNumbers();

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<DBManager> m_database;
    std::unique_ptr<ConsoleCapture> m_console;
};

void TestCallLogWriter::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    m_database = std::make_unique<DBManager>(m_folder->filePath(u"database.sqlite"_s));
    m_console = std::make_unique<ConsoleCapture>();
}

void TestCallLogWriter::cleanup()
{
    m_console.reset();
    m_database.reset();
    m_folder.reset();
}

QStringList TestCallLogWriter::storedNumbers()
{
    QStringList numbers;
    for (const auto& row : rowsOfFile(*m_database->pathToDatabase, u"SELECT Number FROM calls;"_s))
        numbers.append(row.value(0).value_or(QString()));
    return numbers;
}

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
        for (int number = 0; number < count; ++number) {
            writer.insertCall(call(number));
            expected.append(u"555-%1"_s.arg(number));
        }
        // The end writes everything handed in.
    }
    QCOMPARE(storedNumbers(), expected);
    QCOMPARE(m_console->lines().count(u"Inserted to log."_s), count);
    QCOMPARE(m_console->lines().size(), count + 1);
}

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
        for (int number = 0; number < count; ++number)
            writer.insertCall(call(number));
    }
    writer.finish();
    QCOMPARE(storedNumbers().size(), count + othersRows);
    QCOMPARE(m_console->lines().count(u"Inserted to log."_s), count);
    QCOMPARE(m_console->lines().filter(u"Fail"_s), QStringList());
}

void TestCallLogWriter::fileWithoutTableReportsEveryRow()
{
    executeOnFile(*m_database->pathToDatabase, u"CREATE TABLE other (x TEXT);"_s);
    CallLogWriter writer(*m_database);
    for (int number = 0; number < 3; ++number)
        writer.insertCall(call(number));
    writer.finish();
    // Each row reports as it would on its own.
    QCOMPARE(m_console->lines().count(u"Failed to insert to log."_s), 3);
    QCOMPARE(m_console->lines().filter(u"no such table: calls"_s).size(), 3);
    QCOMPARE(m_console->lines().count(u"Inserted to log."_s), 0);
}

CIDRELAY_TEST_MAIN(TestCallLogWriter)
#include "tst_calllogwriter.moc"
