// SPDX-License-Identifier: MIT
#include "calllog/dbmanager.h"

#include "calllog/calllogfolder.h"
#include "common/console.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Keeps the call log in one SQLite file behind a single mutex. Methods that touch the connection
// lock m_mutex and then work through the helpers named Locked, which expect it to be held; the
// mutex is not recursive, so a helper must not call a locking method. Statements pass through
// openLocked first, which checks the file at the path. A failure leaves its text in m_lastError; a
// single insert or a clearing that fails turns it into m_failure, which takeFailure hands out. The
// SQL text and bound values both follow callLogColumns, which keeps them in step.
QString createTableStatement()
{
    // AUTOINCREMENT keeps SQLite from using an id twice, even after clearLog has emptied the
    // table, so a higher id is a later row. loadLatestCalls orders by it.
    QString sql = u"CREATE TABLE calls (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL"_s;
    for (const CallLogColumn& column : callLogColumns)
        sql += u',' + QString::fromUtf16(column.name) + u" TEXT"_s;
    return sql + u");"_s;
}

// Built once, on first use, from the column table: nine names and nine question marks, as in
// "INSERT INTO calls (DateTime, Line, ...) VALUES (?, ?, ...);". The markers are filled by
// position, so valuesOf must walk the same table in the same order.
const QString& insertStatement()
{
    static const QString sql = [] {
        QStringList columns;
        for (const CallLogColumn& column : callLogColumns)
            columns.append(QString::fromUtf16(column.name));
        return u"INSERT INTO calls (%1) VALUES (%2);"_s.arg(
            columns.join(u", "_s), QStringList(columns.size(), u"?"_s).join(u", "_s));
    }();
    return sql;
}

QStringList valuesOf(const LoggedCall& call)
{
    QStringList values;
    for (const CallLogColumn& column : callLogColumns)
        values.append(call.*column.value);
    return values;
}

// The order of the values of a call record, in which a logged call is shown as a line.
constexpr std::array callRecordOrder = {
    &LoggedCall::line,     &LoggedCall::type,     &LoggedCall::indicator,
    &LoggedCall::duration, &LoggedCall::checksum, &LoggedCall::rings,
    &LoggedCall::dateTime, &LoggedCall::number,   &LoggedCall::name};

std::optional<QString> pathInDocuments(const QString& fileName)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return std::nullopt;
    return documents + u'/' + fileName;
}

} // namespace

DBManager& DBManager::shared()
{
    static DBManager instance;
    return instance;
}

// The member pointer must be one that callLogColumns lists, since the search result is used
// without a test for the end.
QString DBManager::columnName(QString LoggedCall::*value)
{
    const auto found = std::ranges::find(callLogColumns, value, &CallLogColumn::value);
    return QString::fromUtf16(found->name);
}

// The file name member is declared before pathToDatabase in the class and so is initialized first;
// swapping the two declarations would read it before it exists.
DBManager::DBManager() : pathToDatabase(pathInDocuments(databaseFileName)) {}

DBManager::DBManager(std::optional<QString> pathToDatabase)
    : pathToDatabase(std::move(pathToDatabase))
{
}

// Needs a path, which callers check beforehand. The connection gets the address of m_waitLimit,
// not its value, so the limit must outlive it: m_waitLimit is declared before database and is
// therefore destroyed after it.
std::unique_ptr<SqliteConnection> DBManager::makeConnection(std::chrono::milliseconds lockWait)
{
    return std::make_unique<SqliteConnection>(*pathToDatabase, &m_waitLimit, lockWait);
}

bool DBManager::createDatabase()
{
    // Held across the existence test and the creation, so two threads cannot both find the file
    // missing and both make it.
    const std::lock_guard lock(m_mutex);
    if (!pathToDatabase) {
        printLine(u"No Documents folder for the call log: calls are not logged."_s);
        return false;
    }
    if (QFileInfo::exists(*pathToDatabase)) {
        printLine(u"database already exists"_s);
        return false;
    }
    return createLocked();
}

// Expects the mutex to be held and the path to be free: createDatabase and repair get here only
// when no file is there or the old one was moved aside. The folder comes first, as SQLite makes a
// file but not its directory.
bool DBManager::createLocked()
{
    if (!makeCallLogFolder(*pathToDatabase))
        return false;
    database = makeConnection();
    if (!database->open(SqliteConnection::OpenMode::CreateIfMissing)) {
        printLine(u"Could not open the database."_s);
        return false;
    }
    // A table that could not be made is reported, not announced as created.
    if (!runStatementLocked(createTableStatement(), {}))
        return false;
    printLine(u"database created"_s);
    return true;
}

bool DBManager::openDatabase()
{
    const std::lock_guard lock(m_mutex);
    return openLocked();
}

bool DBManager::openLocked()
{
    // The connection object is made only once a file is there; until then this returns false, and
    // each later operation looks again.
    if (!database && pathToDatabase && QFileInfo::exists(*pathToDatabase))
        database = makeConnection();
    if (!database)
        return false;
    // The connection stays open between operations; a file removed, replaced or
    // write-protected meanwhile is let go of, so the operation meets the file now at the path.
    if (database->isOpen() && !database->opensSameFile())
        database->close();
    // Only createDatabase makes the file: a file removed while running is not replaced by an
    // empty one that would stand in the way of a proper database at the next start.
    return database->open(SqliteConnection::OpenMode::ExistingOnly);
}

bool DBManager::runStatement(const QString& sql, const QStringList& arguments)
{
    const std::lock_guard lock(m_mutex);
    return runStatementLocked(sql, arguments);
}

// Records the error in m_lastError for callers that hold the mutex, such as clearLog and
// insertCallLocked, to put into their own message. It does not set m_failure itself.
bool DBManager::runStatementLocked(const QString& sql, const QStringList& arguments)
{
    if (!openLocked()) {
        m_lastError = pathToDatabase ? u"no call-log file at %1"_s.arg(*pathToDatabase)
                                     : u"no Documents folder for the call log"_s;
        return false;
    }
    const bool ran = database->execute(sql, arguments);
    if (!ran) {
        // Copied before the connection is closed below, because the callers still need the text
        // afterwards.
        m_lastError = database->lastError();
        printLine(u"Query Failed: "_s + sql);
        printLine(m_lastError);
        // The next try opens afresh: a connection that could open the file only for reading
        // (a read-only file system, say) must not outlive the fault.
        database->close();
    }
    return ran;
}

// Takes the mutex itself, so it must not be called with the mutex held. An empty list can mean no
// rows, no file or a failed query.
QList<SqlRow> DBManager::runQuery(const QString& sql, const QStringList& arguments)
{
    const std::lock_guard lock(m_mutex);
    if (!openLocked())
        return {};
    const std::optional<QList<SqlRow>> rows = database->query(sql, arguments);
    if (!rows) {
        database->close();
        printLine(u"Get resultset failed."_s);
        return {};
    }
    return *rows;
}

QStringList DBManager::loadLatestCalls(int limit)
{
    // The limit is a number of our own, so it may stand in the statement text.
    const QString sql =
        u"SELECT * FROM calls ORDER BY id DESC LIMIT "_s + QString::number(limit) + u';';
    QStringList lines;
    // The rows are a copy, so the lines are put together after the mutex is released. Each value
    // is looked up by column name, which makes the order in the line independent of the order in
    // the table: the time comes seventh, not first.
    for (const SqlRow& row : runQuery(sql, {})) {
        QStringList values;
        for (const auto value : callRecordOrder)
            values.append(row.text(columnName(value)).value_or(QString()));
        lines.append(values.join(u' '));
    }
    return lines;
}

int DBManager::countCalls()
{
    const QList<SqlRow> rows = runQuery(u"SELECT COUNT(*) AS count FROM calls;"_s, {});
    // COUNT(*) yields one row even for an empty table, so no rows means that the query did not
    // run; that too is reported as 0.
    return rows.isEmpty() ? 0 : rows.first().text(u"count"_s).value_or(QString()).toInt();
}

void DBManager::clearLog()
{
    const std::lock_guard lock(m_mutex);
    if (runStatementLocked(u"DELETE FROM calls;"_s, {})) {
        printLine(u"Log cleared."_s);
        return;
    }
    printLine(u"Failed to clear log."_s);
    m_failure = u"the log was not cleared (%1)"_s.arg(m_lastError);
}

void DBManager::insertCall(const QString& dateTime, const QString& line, const QString& type,
                           const QString& indicator, const QString& duration,
                           const QString& checksum, const QString& rings, const QString& number,
                           const QString& name)
{
    // The values fill LoggedCall by position. All nine are strings, so a changed order here or in
    // the struct would still compile and put values into the wrong columns.
    insertCall({dateTime, line, type, indicator, duration, checksum, rings, number, name});
}

void DBManager::insertCall(const LoggedCall& call)
{
    const std::lock_guard lock(m_mutex);
    insertCallLocked(call);
}

bool DBManager::insertCallLocked(const LoggedCall& call)
{
    if (runStatementLocked(insertStatement(), valuesOf(call))) {
        printLine(insertedLine);
        return true;
    }
    printLine(notInsertedLine);
    // Overwrites an earlier failure that nobody has taken yet: takeFailure gives the latest one.
    m_failure = u"a record was not written (%1)"_s.arg(m_lastError);
    return false;
}

qsizetype DBManager::insertCalls(const QList<LoggedCall>& calls)
{
    const std::lock_guard lock(m_mutex);
    // A failed transaction has changed nothing, so the loop below can start again from the first
    // call without writing a row twice.
    if (calls.size() > 1 && insertInOneTransaction(calls)) {
        printLines(QStringList(calls.size(), insertedLine));
        return calls.size();
    }
    // One by one, each with its own outcome, up to the first that fails: a later row written
    // before it would stand before it in the log.
    qsizetype written = 0;
    while (written < calls.size() && insertCallLocked(calls.at(written)))
        ++written;
    // Starts one past the failed call, whose line insertCallLocked has printed. With five calls
    // and the third failing, written is 2 and the loop prints for indexes 3 and 4; with all five
    // written it starts at 6 and prints nothing.
    for (qsizetype notTried = written + 1; notTried < calls.size(); ++notTried)
        printLine(notInsertedLine);
    return written;
}

// All or nothing, unlike insertCalls: there is no second try row by row, and the reason goes back
// in the outcome instead of into m_failure. An empty list succeeds without touching the file.
Outcome DBManager::writeWaitingCalls(const QList<LoggedCall>& calls)
{
    const std::lock_guard lock(m_mutex);
    if (calls.isEmpty() || insertInOneTransaction(calls))
        return Outcome::success();
    return Outcome::failure(m_lastError);
}

void DBManager::limitWaitsTo(std::chrono::steady_clock::time_point deadline)
{
    // Stored without the mutex, so the caller is not held up by an operation that is itself
    // waiting for a lock.
    m_waitLimit.store(deadline.time_since_epoch().count());
}

bool DBManager::repair()
{
    const std::lock_guard lock(m_mutex);
    if (!pathToDatabase)
        return false;
    const QString& path = *pathToDatabase;
    if (!QFileInfo::exists(path)) {
        printLine(u"The call log %1 is gone; it is made again."_s.arg(path));
        return createLocked();
    }
    switch (inspectFile()) {
    case FileState::NotADatabase:
        // The new file is made only if the old one was moved; otherwise the unreadable file stays
        // at the path and false is returned.
        return moveAside() && createLocked();
    case FileState::WithoutTable:
        printLine(u"The call log %1 has no table calls; the table is made again."_s.arg(path));
        return runStatementLocked(createTableStatement(), {});
    case FileState::Usable:
    case FileState::Unknown:
        break;
    }
    return false;
}

// Looks through a connection of its own, leaving the shared one as it is. Unknown covers whatever
// is not certain, and repair then changes nothing.
DBManager::FileState DBManager::inspectFile()
{
    if (!QFileInfo(*pathToDatabase).isFile())
        return FileState::Unknown;
    // A lock held elsewhere says nothing about the file: it is not waited for.
    const std::unique_ptr<SqliteConnection> look = makeConnection(std::chrono::milliseconds(0));
    if (!look->open(SqliteConnection::OpenMode::ExistingOnly))
        return FileState::Unknown;
    // SQLite reads the file's header at the first statement, not on opening, so it takes this
    // query to find out that a file is no database. An empty file counts as a database without
    // tables and gives WithoutTable.
    const std::optional<QList<SqlRow>> tables = look->query(
        u"SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'calls';"_s, {});
    if (tables)
        return tables->isEmpty() ? FileState::WithoutTable : FileState::Usable;
    return look->lastErrorCode() == SQLITE_NOTADB ? FileState::NotADatabase : FileState::Unknown;
}

bool DBManager::moveAside()
{
    const QString& path = *pathToDatabase;
    const QString stamped =
        path + u".broken-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString aside = stamped;
    // Two moves within one second would get the same stamp; the later one gets "-2" appended, then
    // "-3", until the name is free.
    for (int another = 2; QFileInfo::exists(aside); ++another)
        aside = stamped + u'-' + QString::number(another);
    if (!QFile::rename(path, aside)) {
        printLine(u"The call log %1 is not an SQLite database and cannot be moved aside; records "
                  u"wait until it is."_s.arg(path));
        return false;
    }
    // A journal left with the old file must never be rolled back into the new one.
    const QString journal = path + u"-journal"_s;
    if (QFileInfo::exists(journal))
        QFile::rename(journal, aside + u"-journal"_s);
    printLine(u"The call log %1 is not an SQLite database: moved aside as %2; a new call log is "
              u"made."_s.arg(path, aside));
    // Dropped because it belongs to the file that was moved; createLocked makes a new one for the
    // path.
    database.reset();
    return true;
}

void DBManager::releaseFile()
{
    const std::lock_guard lock(m_mutex);
    if (database)
        database->close();
}

std::optional<QString> DBManager::takeFailure()
{
    const std::lock_guard lock(m_mutex);
    // Reading clears it, so a failure is reported once.
    return std::exchange(m_failure, std::nullopt);
}

// Prints nothing and leaves the reason in m_lastError, so insertCalls and writeWaitingCalls decide
// what to report.
bool DBManager::insertInOneTransaction(const QList<LoggedCall>& calls)
{
    if (!openLocked()) {
        m_lastError = u"no call-log file at %1"_s.arg(*pathToDatabase);
        return false;
    }
    // IMMEDIATE: the write lock is taken, or waited for, before the first row.
    bool ran = database->execute(u"BEGIN IMMEDIATE;"_s, {});
    if (ran) {
        const QString& sql = insertStatement();
        for (const LoggedCall& call : calls) {
            ran = database->execute(sql, valuesOf(call));
            if (!ran)
                break;
        }
        ran = ran && database->execute(u"COMMIT;"_s, {});
        if (!ran) {
            // Saved before the ROLLBACK, which is a statement of its own and could replace the
            // error. A failed COMMIT also comes here, since SQLite can leave the transaction open
            // after it.
            m_lastError = database->lastError();
            database->execute(u"ROLLBACK;"_s, {});
        }
    } else {
        m_lastError = database->lastError();
    }
    if (!ran)
        database->close();
    return ran;
}
