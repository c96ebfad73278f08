// SPDX-License-Identifier: MIT
#include "calllog/dbmanager.h"
#include "common/console.h"
#include "sqlitefiles.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The three statements are compared character for character with what DBManager prints after
// "Query Failed: ", and this one also with the schema SQLite keeps. A change of spacing in the SQL
// must be repeated here.
const QString createStatement =
    u"CREATE TABLE calls (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,DateTime TEXT,Line TEXT,"
    u"Type TEXT,Indicator TEXT,Duration TEXT,Checksum TEXT,Rings TEXT,Number TEXT,Name TEXT);"_s;
const QString insertStatement =
    u"INSERT INTO calls (DateTime, Line, Type, Indicator, Duration, Checksum, Rings, Number, "
    u"Name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);"_s;
const QString deleteStatement = u"DELETE FROM calls;"_s;
// With id first and the rest in insertCall order, a stored row equals the id followed by
// Call::values(). The ORDER BY keeps the comparison independent of how SQLite happens to visit the
// rows.
const QString allColumns =
    u"SELECT id, DateTime, Line, Type, Indicator, Duration, Checksum, Rings, Number, Name "
    u"FROM calls ORDER BY id"_s;

// The nine values of one row, in the order insertCall takes them.
struct Call
{
    QString dateTime = u"06/18 10:30 AM"_s;
    QString line = u"01"_s;
    QString type = u"I"_s;
    QString indicator = u"E"_s;
    QString duration = u"0012"_s;
    QString checksum = u"G"_s;
    QString rings = u"A"_s;
    QString number = u"770-555-1212"_s;
    QString name = u"SMITH JOHN"_s;

    // The order has to match the columns of allColumns after id, because tests build the expected
    // row as "1" followed by this list.
    QStringList values() const
    {
        return {dateTime, line, type, indicator, duration, checksum, rings, number, name};
    }
};

// All fields but the name keep their defaults, so lines loaded from the log differ only at their
// end and a test can tell calls apart by name.
Call callNamed(const QString& name)
{
    Call call;
    call.name = name;
    return call;
}

// LoggedCall is filled by position, so the sequence here must follow the order of its fields; nine
// strings in the wrong order would still compile.
LoggedCall loggedNamed(const QString& name)
{
    const Call call = callNamed(name);
    return {call.dateTime, call.line,  call.type,   call.indicator, call.duration,
            call.checksum, call.rings, call.number, call.name};
}

void insert(DBManager& log, const Call& call)
{
    log.insertCall(call.dateTime, call.line, call.type, call.indicator, call.duration,
                   call.checksum, call.rings, call.number, call.name);
}

using Rows = QList<QList<std::optional<QString>>>;

// Gives an expected row the same type as the rows read from a file. An empty text becomes a set
// optional holding an empty string, which is not equal to nullopt.
QList<std::optional<QString>> optionals(const QStringList& texts)
{
    return {texts.cbegin(), texts.cend()};
}

// A path that cannot be opened for reading, such as a missing file or a folder, gives an empty
// array instead of failing, so the before-and-after comparisons run for those cases too.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test calls init before each test function and each data row, so every case works on a folder
// of its own. Tests drive a DBManager on m_path, then judge it from two sides: the console lines
// it printed and the file as read or changed outside it.
class TestDBManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void sharedInstanceLivesInDocuments();
    void firstStartCreatesTheTable();
    void laterStartLeavesTheFileAlone();
    void missingFolderIsCreated();
    void noPlaceForTheFile_data();
    void noPlaceForTheFile();
    void tableThatCannotBeMadeIsReported();
    void unusableFiles_data();
    void unusableFiles();
    void valuesAreStoredExactly_data();
    void valuesAreStoredExactly();
    void latestCallsNewestFirst_data();
    void latestCallsNewestFirst();
    void idsKeepGrowingAfterClear();
    void rebuiltLines_data();
    void rebuiltLines();
    void nullColumnsReadAsEmpty();
    void fileRemovedWhileRunning();
    void fileReplacedWhileRunning();
    void writeProtectedWhileRunning();
    void otherProgramsUseTheFileBetweenRecords();
    void repairMakesWhatIsGone_data();
    void repairMakesWhatIsGone();
    void callsAfterAFailureAreNotTried();
    void waitingCallsAreWrittenAllOrNone();

private:
    // Owns the folder of the current case. Destroying the QTemporaryDir removes the folder with
    // its content, so it has to outlive every use of m_path.
    std::unique_ptr<QTemporaryDir> m_folder;
    // Names a file that init does not create; each test decides what stands there before DBManager
    // sees it.
    QString m_path;
};

void TestDBManager::init()
{
    // The assignment destroys the folder of the previous case, so no database or journal carries
    // over.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_path = m_folder->filePath(u"database.sqlite"_s);
}

void TestDBManager::sharedInstanceLivesInDocuments()
{
    DBManager& shared = DBManager::shared();
    // Addresses are compared, not contents: both calls must give the very same object.
    QCOMPARE(&DBManager::shared(), &shared);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(shared.pathToDatabase, documents + u"/database.sqlite"_s);
    // The test environment's own home, never the user's.
    QVERIFY(shared.pathToDatabase->startsWith(QDir::homePath() + u'/'));
    QVERIFY(QDir::homePath().contains(u"cidrelay-test-"_s));
}

void TestDBManager::firstStartCreatesTheTable()
{
    DBManager log(m_path);
    ConsoleCapture console;
    QVERIFY(log.createDatabase());
    QVERIFY(QFile::exists(m_path));
    // SQLite keeps the text of CREATE TABLE without its closing semicolon, so the last character
    // is cut off before comparing.
    QCOMPARE(rowsOfFile(m_path, u"SELECT sql FROM sqlite_master WHERE name = 'calls'"_s),
             Rows{optionals({createStatement.chopped(1)})});

    const Call call;
    insert(log, call);
    QCOMPARE(console.lines(), (QStringList{u"database created"_s, u"Inserted to log."_s}));
    // AUTOINCREMENT gives the first row of a new table the id 1.
    QCOMPARE(rowsOfFile(m_path, allColumns), Rows{optionals(QStringList{u"1"_s} + call.values())});
}

void TestDBManager::laterStartLeavesTheFileAlone()
{
    {
        DBManager firstRun(m_path);
        ConsoleCapture console;
        firstRun.createDatabase();
        insert(firstRun, callNamed(u"before restart"_s));
    }
    // The first DBManager is gone by now, so these bytes are what a restarted program would find.
    const QByteArray stored = contentOf(m_path);

    DBManager secondRun(m_path);
    ConsoleCapture console;
    // False here means that nothing was created, not that the log is unusable: the earlier call is
    // still read below.
    QVERIFY(!secondRun.createDatabase());
    QCOMPARE(console.lines(), QStringList{u"database already exists"_s});
    QCOMPARE(contentOf(m_path), stored);
    // A loaded line joins the values with single spaces in the order line, type, indicator,
    // duration, checksum, rings, time, number, name. The time is stored first but shown seventh.
    QCOMPARE(secondRun.loadLatestCalls(25),
             QStringList{u"01 I E 0012 G A 06/18 10:30 AM 770-555-1212 before restart"_s});
}

void TestDBManager::missingFolderIsCreated()
{
    // Two levels are missing, home and Documents, so making just the last folder would not be
    // enough.
    const QString folder = m_folder->filePath(u"home/Documents"_s);
    DBManager log(folder + u"/database.sqlite"_s);
    ConsoleCapture console;
    QVERIFY(log.createDatabase());
    insert(log, Call());
    QCOMPARE(console.lines(), (QStringList{u"Created the folder %1 for the call log."_s.arg(folder),
                                           u"database created"_s, u"Inserted to log."_s}));
    QCOMPARE(log.loadLatestCalls(25).size(), 1);
}

void TestDBManager::noPlaceForTheFile_data()
{
    QTest::addColumn<bool>("hasFolder");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no Documents folder")
        << false << u"No Documents folder for the call log: calls are not logged."_s;
    QTest::newRow("folder cannot be made")
        << true << u"Could not create the folder %1/blocker/Documents for the call log."_s;
}

// Both ways of having no file must behave alike afterwards: inserting and clearing each print one
// failure line, and loading returns an empty list without printing.
void TestDBManager::noPlaceForTheFile()
{
    QFETCH(bool, hasFolder);
    QFETCH(QString, reason);
    // A plain file stands where a folder would have to be made.
    QFile blocker(m_folder->filePath(u"blocker"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DBManager log = hasFolder
                        ? DBManager(m_folder->filePath(u"blocker/Documents/database.sqlite"_s))
                        : DBManager(std::nullopt);

    ConsoleCapture console;
    QVERIFY(!log.createDatabase());
    // The text for the missing Documents folder has no %1, and QString::arg warns when it finds no
    // place marker, so the path is filled in for the other row alone.
    QCOMPARE(console.lines(), QStringList{hasFolder ? reason.arg(m_folder->path()) : reason});

    // A second capture separates these lines from the reason printed at creation, which must not
    // be repeated for each later call.
    ConsoleCapture afterwards;
    insert(log, Call());
    QCOMPARE(log.loadLatestCalls(25), QStringList());
    log.clearLog();
    QCOMPARE(afterwards.lines(),
             (QStringList{u"Failed to insert to log."_s, u"Failed to clear log."_s}));
}

void TestDBManager::tableThatCannotBeMadeIsReported()
{
    // SQLite cannot make its rollback journal where a folder of that name stands.
    QVERIFY(QDir(m_folder->path()).mkdir(u"database.sqlite-journal"_s));
    DBManager log(m_path);
    ConsoleCapture console;
    // The database file can be opened here, but the first write needs the journal, so the failure
    // shows up in the CREATE statement and not in the opening.
    QVERIFY(!log.createDatabase());
    const QStringList lines = console.lines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), u"Query Failed: "_s + createStatement);
    // Only the start is compared: the error code and its general meaning are fixed, while the
    // detail after the colon is left open.
    QVERIFY2(lines.at(1).startsWith(u"SQLite error 14 (unable to open database file): "_s),
             qPrintable(lines.at(1)));
}

void TestDBManager::unusableFiles_data()
{
    QTest::addColumn<QString>("kind");
    // The SQLite error of every statement; empty when the file cannot even be opened.
    QTest::addColumn<QString>("error");
    // The lines loadLatestCalls can still return, which are independent of whether writing works.
    QTest::addColumn<QStringList>("readable");

    QTest::newRow("not a database")
        << u"text"_s << u"SQLite error 26 (file is not a database): file is not a database"_s
        << QStringList();
    // SQLite takes a file of zero bytes for a valid database with no tables, so the complaint is
    // about the missing table and not about the file format.
    QTest::newRow("empty file") << u"empty"_s
                                << u"SQLite error 1 (SQL logic error): no such table: calls"_s
                                << QStringList();
    QTest::newRow("database without calls")
        << u"other table"_s << u"SQLite error 1 (SQL logic error): no such table: calls"_s
        << QStringList();
    QTest::newRow("folder at the path") << u"folder"_s << QString() << QStringList();
    // The one row with both an error and readable lines: writing is refused while reading goes on
    // working.
    QTest::newRow("write-protected")
        << u"read-only"_s
        << u"SQLite error 8 (attempt to write a readonly database): attempt to write a readonly "
           u"database"_s
        << QStringList{u"01 I E 0012 G A 06/18 10:30 AM 770-555-1212 kept"_s};
}

// Runs the four operations, create, insert, load and clear, on one file that DBManager did not
// make or may not write. Each has its own capture, so its lines are compared exactly, and at the
// end the bytes must be as before.
void TestDBManager::unusableFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QFETCH(QStringList, readable);

    // Declared outside the branches so that the protection lasts until the test ends, through all
    // the operations below.
    std::unique_ptr<WriteProtection> protection;
    if (kind == u"text"_s || kind == u"empty"_s) {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == u"text"_s)
            file.write(QByteArray(200, 'x').prepend("Call log of another program\n"));
    } else if (kind == u"other table"_s) {
        executeOnFile(m_path, u"CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('n');"_s);
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir(m_folder->path()).mkdir(u"database.sqlite"_s));
    } else {
        DBManager earlier(m_path);
        ConsoleCapture quiet;
        earlier.createDatabase();
        insert(earlier, callNamed(u"kept"_s));
        protection = std::make_unique<WriteProtection>(m_path);
        // Some users, such as root, can write despite the file permissions; the expected errors
        // would then not occur, so the row is skipped instead of failed.
        if (!protection->holds())
            QSKIP("this user can write to any file on this file system");
    }
    const QByteArray before = contentOf(m_path);

    DBManager log(m_path);
    // Builds the lines expected from a failing write. With an SQLite error there are three: the
    // statement, the error and the outcome. For the folder, whose error is empty, no statement is
    // run and just the outcome remains, for example "Failed to insert to log."
    const auto failure = [&](const QString& statement, const QString& outcome) {
        return error.isEmpty() ? QStringList{outcome}
                               : QStringList{u"Query Failed: "_s + statement, error, outcome};
    };
    {
        ConsoleCapture console;
        // Anything standing at the path counts as existing, even plain text or a folder, and
        // creation leaves it alone.
        QVERIFY(!log.createDatabase());
        QCOMPARE(console.lines(), QStringList{u"database already exists"_s});
    }
    {
        ConsoleCapture console;
        Call call;
        // The exact comparison below also shows that the caller's name stays out of the console:
        // the failed statement is printed with its question marks, not with the values.
        call.name = u"secret caller"_s;
        insert(log, call);
        QCOMPARE(console.lines(), failure(insertStatement, u"Failed to insert to log."_s));
    }
    {
        ConsoleCapture console;
        QCOMPARE(log.loadLatestCalls(25), readable);
        // Loading fails with a message when statements fail and nothing is readable. The
        // write-protected file has an error but still reads, and the folder has no error text at
        // all; both must stay silent here.
        const bool queryFails = !error.isEmpty() && readable.isEmpty();
        QCOMPARE(console.lines(),
                 queryFails ? QStringList{u"Get resultset failed."_s} : QStringList());
    }
    {
        ConsoleCapture console;
        log.clearLog();
        QCOMPARE(console.lines(), failure(deleteStatement, u"Failed to clear log."_s));
    }
    // Nothing of the file was changed or lost.
    QCOMPARE(contentOf(m_path), before);
}

// Most of these texts would break or change the statement if pasted into it. Passed as parameters
// for the question marks, they are plain data and have to come back unchanged.
void TestDBManager::valuesAreStoredExactly_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("apostrophe") << u"O'BRIEN PAT"_s;
    QTest::newRow("semicolon") << u"SMITH; JOHN"_s;
    QTest::newRow("double quotes") << u"\"THE\" SHOP"_s;
    QTest::newRow("statement in a name") << u"x'); DROP TABLE calls; --"_s;
    QTest::newRow("parameter marker") << u"? ?1 :name"_s;
    QTest::newRow("spaces kept") << u"  PADDED NAME   "_s;
    QTest::newRow("non-ASCII") << u"Zoë Müller 名前"_s;
    // The expected row holds an empty text and not nullopt, so a null QString has to be stored as
    // empty text instead of NULL.
    QTest::newRow("empty") << QString();
}

void TestDBManager::valuesAreStoredExactly()
{
    QFETCH(QString, value);
    DBManager log(m_path);
    ConsoleCapture console;
    log.createDatabase();
    Call call;
    // The same value goes into number and name, which are neighbours at the end of a line. For
    // O'BRIEN PAT the line ends in "O'BRIEN PAT O'BRIEN PAT".
    call.number = value;
    call.name = value;
    insert(log, call);
    QCOMPARE(console.lines().last(), u"Inserted to log."_s);
    QCOMPARE(rowsOfFile(m_path, allColumns), Rows{optionals(QStringList{u"1"_s} + call.values())});
    QCOMPARE(log.loadLatestCalls(25),
             QStringList{u"01 I E 0012 G A 06/18 10:30 AM "_s + value + u' ' + value});
}

void TestDBManager::latestCallsNewestFirst_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("limit");
    // Newest and oldest are the caller numbers at the two ends of the expected list. An empty
    // table has 0 and 1, so the loop that counts down from newest to oldest never runs.
    QTest::addColumn<int>("newest");
    QTest::addColumn<int>("oldest");
    QTest::newRow("empty table") << 0 << 25 << 0 << 1;
    QTest::newRow("fewer than the limit") << 3 << 25 << 3 << 1;
    QTest::newRow("exactly the limit") << 25 << 25 << 25 << 1;
    // Of 30 calls the latest 25 are 30 down to 30 - 25 + 1 = 6; callers 1 to 5 are left out.
    QTest::newRow("more than the limit") << 30 << 25 << 30 << 6;
    QTest::newRow("limit of one") << 4 << 1 << 4 << 4;
}

void TestDBManager::latestCallsNewestFirst()
{
    QFETCH(int, stored);
    QFETCH(int, limit);
    QFETCH(int, newest);
    QFETCH(int, oldest);
    DBManager log(m_path);
    ConsoleCapture console;
    log.createDatabase();
    for (int call = 1; call <= stored; ++call)
        insert(log, callNamed(u"caller %1"_s.arg(call)));

    // The expected list counts down because the newest call comes first, although the calls were
    // inserted counting up.
    QStringList expected;
    for (int call = newest; call >= oldest; --call)
        expected.append(u"01 I E 0012 G A 06/18 10:30 AM 770-555-1212 caller %1"_s.arg(call));
    QCOMPARE(log.loadLatestCalls(limit), expected);
}

// Clearing deletes the rows but not SQLite's record of the highest id. Without AUTOINCREMENT an
// emptied table would start again at 1; here the call after ids 1 to 3 gets 4.
void TestDBManager::idsKeepGrowingAfterClear()
{
    DBManager log(m_path);
    ConsoleCapture console;
    log.createDatabase();
    for (int call = 1; call <= 3; ++call)
        insert(log, callNamed(u"before %1"_s.arg(call)));
    log.clearLog();
    QCOMPARE(console.lines().last(), u"Log cleared."_s);
    QCOMPARE(log.loadLatestCalls(25), QStringList());

    insert(log, callNamed(u"after"_s));
    QCOMPARE(rowsOfFile(m_path, u"SELECT id, Name FROM calls"_s),
             Rows{optionals({u"4"_s, u"after"_s})});
}

// Empty values still take part in the joining, so each leaves its separating space. In the first
// row, the three empty values between N and the time give four spaces, and the empty number and
// name give the two at the end.
void TestDBManager::rebuiltLines_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("line");
    // A line-status record stores its line, status and time; the other six values are empty.
    QTest::newRow("line status")
        << QStringList{u"06/18 10:30:45"_s, u"01"_s, {}, u"N"_s, {}, {}, {}, {}, {}}
        << u"01  N    06/18 10:30:45  "_s;
    // A call record: the ring digit is not stored, and number and name come apart.
    QTest::newRow("call record")
        << QStringList{u"06/18 10:30 AM"_s, u"02"_s, u"O"_s, u"S"_s,
                       u"0135"_s,           u"B"_s,  u"A"_s, u"770-555-1212   "_s,
                       u"SMITH JOHN"_s}
        << u"02 O S 0135 B A 06/18 10:30 AM 770-555-1212    SMITH JOHN"_s;
}

// The values are passed in insertCall order, time first, while the expected line starts with the
// line number.
void TestDBManager::rebuiltLines()
{
    QFETCH(QStringList, values);
    QFETCH(QString, line);
    DBManager log(m_path);
    ConsoleCapture console;
    log.createDatabase();
    log.insertCall(values.at(0), values.at(1), values.at(2), values.at(3), values.at(4),
                   values.at(5), values.at(6), values.at(7), values.at(8));
    QCOMPARE(log.loadLatestCalls(25), QStringList{line});
}

void TestDBManager::nullColumnsReadAsEmpty()
{
    DBManager log(m_path);
    ConsoleCapture console;
    log.createDatabase();
    // Rows written by other programs may hold NULL.
    executeOnFile(m_path, u"INSERT INTO calls (DateTime, Line, Indicator) VALUES "
                          u"('06/18 10:30:45', '03', 'F');"_s);
    // The NULL columns leave the same gaps as empty texts would, so a row from another program has
    // the shape of a line-status record.
    QCOMPARE(log.loadLatestCalls(25), QStringList{u"03  F    06/18 10:30:45  "_s});
}

// SQLite normally creates a file that is not there when it opens one. An insert must not do that:
// an empty file would make the next createDatabase say the database already exists, and no table
// would be made.
void TestDBManager::fileRemovedWhileRunning()
{
    DBManager log(m_path);
    ConsoleCapture console;
    log.createDatabase();
    insert(log, Call());
    QVERIFY(QFile::remove(m_path));

    ConsoleCapture afterRemoval;
    insert(log, Call());
    QCOMPARE(afterRemoval.lines(), QStringList{u"Failed to insert to log."_s});
    // No empty file is left behind, so the next start makes a proper database again.
    QVERIFY(!QFile::exists(m_path));
    DBManager nextRun(m_path);
    QVERIFY(nextRun.createDatabase());
    insert(nextRun, callNamed(u"after restart"_s));
    // One call, not two: the one stored before the removal went with the old file.
    QCOMPARE(nextRun.loadLatestCalls(25).size(), 1);
}

// The log is used for writing and reading before the swap. A connection kept from then would still
// belong to the removed file, so the next insert has to reach whatever file now has the path.
void TestDBManager::fileReplacedWhileRunning()
{
    const QString otherPath = m_folder->filePath(u"other.sqlite"_s);
    DBManager log(m_path);
    ConsoleCapture console;
    log.createDatabase();
    insert(log, callNamed(u"in the first file"_s));
    QCOMPARE(log.loadLatestCalls(25).size(), 1);
    {
        DBManager other(otherPath);
        other.createDatabase();
        insert(other, callNamed(u"in the second file"_s));
    }
    QVERIFY(QFile::remove(m_path));
    QVERIFY(QFile::rename(otherPath, m_path));

    insert(log, callNamed(u"after the swap"_s));
    QCOMPARE(rowsOfFile(m_path, u"SELECT Name FROM calls ORDER BY id"_s),
             (Rows{optionals({u"in the second file"_s}), optionals({u"after the swap"_s})}));
}

void TestDBManager::writeProtectedWhileRunning()
{
    DBManager log(m_path);
    ConsoleCapture console;
    log.createDatabase();
    insert(log, callNamed(u"before"_s));
    {
        // The block limits the protection: when it ends the file can be written again, and the
        // same DBManager must carry on without being created anew.
        WriteProtection protection(m_path);
        if (!protection.holds())
            QSKIP("this user can write to any file on this file system");
        ConsoleCapture protectedFile;
        insert(log, callNamed(u"refused"_s));
        QCOMPARE(protectedFile.lines(),
                 (QStringList{u"Query Failed: "_s + insertStatement,
                              u"SQLite error 8 (attempt to write a readonly database): attempt "
                              u"to write a readonly database"_s,
                              u"Failed to insert to log."_s}));
    }
    insert(log, callNamed(u"after"_s));
    // The refused call is missing: it is neither kept for later nor written along with the next
    // one.
    QCOMPARE(rowsOfFile(m_path, u"SELECT Name FROM calls ORDER BY id"_s),
             (Rows{optionals({u"before"_s}), optionals({u"after"_s})}));
}

void TestDBManager::otherProgramsUseTheFileBetweenRecords()
{
    DBManager log(m_path);
    ConsoleCapture console;
    log.createDatabase();
    for (int round = 1; round <= 3; ++round) {
        insert(log, callNamed(u"ours %1"_s.arg(round)));
        // Both a write and a read come before the other program's turn, so a lock left behind by
        // either would make its BEGIN EXCLUSIVE fail.
        QCOMPARE(log.loadLatestCalls(1).size(), 1);
        // Between records nothing is locked: another program takes every lock at once and
        // writes a row of its own.
        QCOMPARE(executeAtOnce(m_path, u"BEGIN EXCLUSIVE; INSERT INTO calls (Line, Name) VALUES "
                                       u"('09', 'theirs %1'); COMMIT;"_s.arg(round)),
                 std::nullopt);
    }
    QCOMPARE(
        rowsOfFile(m_path, u"SELECT Name FROM calls ORDER BY id"_s),
        (Rows{optionals({u"ours 1"_s}), optionals({u"theirs 1"_s}), optionals({u"ours 2"_s}),
              optionals({u"theirs 2"_s}), optionals({u"ours 3"_s}), optionals({u"theirs 3"_s})}));
    // What the other program wrote is read here as well, and what it removes is gone here.
    QCOMPARE(log.loadLatestCalls(1), QStringList{u"09        theirs 3"_s});
    QCOMPARE(executeAtOnce(m_path, u"DELETE FROM calls WHERE Line = '09';"_s), std::nullopt);
    // Six rows were written, three by each side, and the other program has just deleted its own
    // three.
    QCOMPARE(log.countCalls(), 3);
    QCOMPARE(console.lines().count(u"Inserted to log."_s), 3);
}

// The first four kinds lack a usable table and are repaired. The last three must be left alone,
// because the table is there or, for the folder, the path does not hold a file to replace.
void TestDBManager::repairMakesWhatIsGone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("repaired");
    // The line that says what was done; empty when nothing was.
    QTest::addColumn<QString>("line");
    QTest::newRow("file gone") << u"gone"_s << true
                               << u"The call log %1 is gone; it is made again."_s;
    // The text stops before the name of the moved file, which is not known in advance; the test
    // therefore compares only the start of the line.
    QTest::newRow("not a database")
        << u"text"_s << true << u"The call log %1 is not an SQLite database: moved aside as "_s;
    QTest::newRow("empty file")
        << u"empty"_s << true << u"The call log %1 has no table calls; the table is made again."_s;
    QTest::newRow("table dropped")
        << u"dropped"_s << true
        << u"The call log %1 has no table calls; the table is made again."_s;
    QTest::newRow("usable") << u"usable"_s << false << QString();
    QTest::newRow("folder at the path") << u"folder"_s << false << QString();
    QTest::newRow("write-protected") << u"read-only"_s << false << QString();
}

// Each kind starts as a good database with one call and is then damaged from outside, so repair
// meets a file that worked once. It must either make the table again or leave everything
// untouched.
void TestDBManager::repairMakesWhatIsGone()
{
    QFETCH(QString, kind);
    QFETCH(bool, repaired);
    QFETCH(QString, line);
    {
        DBManager earlier(m_path);
        ConsoleCapture quiet;
        earlier.createDatabase();
        insert(earlier, callNamed(u"before"_s));
    }
    std::unique_ptr<WriteProtection> protection;
    if (kind == u"gone"_s) {
        QVERIFY(QFile::remove(m_path));
    } else if (kind == u"text"_s || kind == u"empty"_s) {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (kind == u"text"_s)
            file.write(QByteArray(200, 'x').prepend("Call log of another program\n"));
        // A journal of the old file must not be rolled back into the new one.
        QFile journal(m_path + u"-journal"_s);
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(QByteArray(512, 'j'));
    } else if (kind == u"dropped"_s) {
        executeOnFile(m_path, u"DROP TABLE calls;"_s);
    } else if (kind == u"folder"_s) {
        QVERIFY(QFile::remove(m_path));
        QVERIFY(QDir(m_folder->path()).mkdir(u"database.sqlite"_s));
    } else if (kind == u"read-only"_s) {
        protection = std::make_unique<WriteProtection>(m_path);
        if (!protection->holds())
            QSKIP("this user can write to any file on this file system");
    }
    // Taken after the damage: it is what must stay in place when nothing is repaired, or be found
    // in the file moved aside.
    const QByteArray before = contentOf(m_path);

    DBManager log(m_path);
    ConsoleCapture console;
    QCOMPARE(log.repair(), repaired);
    // Declining a repair is silent and changes no byte, so repair can be called on a usable log
    // without effect.
    if (!repaired) {
        QCOMPARE(console.lines(), QStringList());
        QCOMPARE(contentOf(m_path), before);
        return;
    }
    QVERIFY2(console.lines().first().startsWith(line.arg(m_path)),
             qPrintable(console.lines().first()));
    // A file made again announces itself as at a first start.
    if (kind == u"gone"_s || kind == u"text"_s)
        QCOMPARE(console.lines().last(), u"database created"_s);
    if (kind == u"text"_s) {
        // The old file kept aside as it was; no journal of it is left beside the new one.
        const QStringList aside = QDir(m_folder->path())
                                      .entryList({u"database.sqlite.broken-*"_s}, QDir::Files)
                                      .filter(QRegularExpression(u"\\d$"_s));
        // The filter keeps names that end in a digit, so a journal moved along with the old file
        // would not be counted as a second copy.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(contentOf(m_folder->filePath(aside.first())), before);
        QVERIFY(!QFile::exists(m_path + u"-journal"_s));
    }
    // However the table was lost, it must come back with the very statement of a first start.
    QCOMPARE(rowsOfFile(m_path, u"SELECT sql FROM sqlite_master WHERE name = 'calls'"_s),
             Rows{optionals({createStatement.chopped(1)})});
    insert(log, callNamed(u"after"_s));
    // The list is newest first, so its last entry is the oldest call. The table was made again and
    // held nothing, so that is the call just inserted.
    QCOMPARE(log.loadLatestCalls(25).last(),
             u"01 I E 0012 G A 06/18 10:30 AM 770-555-1212 after"_s);
}

void TestDBManager::callsAfterAFailureAreNotTried()
{
    executeOnFile(m_path, u"CREATE TABLE notes (body TEXT);"_s);
    DBManager log(m_path);
    ConsoleCapture console;
    // The result is the number of calls written. The file has no calls table, so the first insert
    // fails, and b and c print their outcome without the statement and error being repeated.
    QCOMPARE(log.insertCalls({loggedNamed(u"a"_s), loggedNamed(u"b"_s), loggedNamed(u"c"_s)}), 0);
    // The first says why; each of the others gets its line all the same.
    QCOMPARE(console.lines(),
             (QStringList{u"Query Failed: "_s + insertStatement,
                          u"SQLite error 1 (SQL logic error): no such table: calls"_s,
                          u"Failed to insert to log."_s, u"Failed to insert to log."_s,
                          u"Failed to insert to log."_s}));
    // The failure also stays available to the caller, apart from the console lines.
    QVERIFY(log.takeFailure().has_value());
}

void TestDBManager::waitingCallsAreWrittenAllOrNone()
{
    DBManager log(m_path);
    ConsoleCapture console;
    log.createDatabase();
    // Unlike insertCalls, this gives an Outcome for the whole batch, so success means that both
    // rows are in the file.
    QVERIFY(log.writeWaitingCalls({loggedNamed(u"a"_s), loggedNamed(u"b"_s)}).ok());
    QCOMPARE(rowsOfFile(m_path, u"SELECT Name FROM calls ORDER BY id"_s),
             (Rows{optionals({u"a"_s}), optionals({u"b"_s})}));

    // A table that refuses the second row: neither is written.
    executeOnFile(m_path, u"CREATE TRIGGER refuse BEFORE INSERT ON calls WHEN NEW.Name = 'd' "
                          u"BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s);
    // RAISE(ABORT) undoes just the statement that fired the trigger, so c would remain if the
    // batch were not one transaction. The failure of d has to roll c back as well.
    const Outcome written = log.writeWaitingCalls({loggedNamed(u"c"_s), loggedNamed(u"d"_s)});
    QVERIFY(!written.ok());
    // The text given to RAISE arrives as the detail after the colon, so the reason reaches the
    // caller through the Outcome.
    QCOMPARE(written.error(), u"SQLite error 19 (constraint failed): refused"_s);
    QCOMPARE(rowsOfFile(m_path, u"SELECT Name FROM calls ORDER BY id"_s),
             (Rows{optionals({u"a"_s}), optionals({u"b"_s})}));
    // The records printed their lines when they first failed, so none is printed here.
    QCOMPARE(console.lines(), QStringList{u"database created"_s});
}

CIDRELAY_TEST_MAIN(TestDBManager)
#include "tst_dbmanager.moc"
