// SPDX-License-Identifier: MIT
#pragma once

#include "calllog/calllog.h"
#include "common/sqliteconnection.h"
#include "common/sqlrow.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// The call log: one row per accepted record in the table `calls` of an SQLite file in the
// user's Documents folder. Safe to use from several threads: one operation at a time.
//
// The connection stays open from one operation to the next, its statements compiled once,
// until releaseFile() or a failed statement; between operations it holds no lock, so other
// programs read and write the file as they please. Before each operation the file at the path
// is checked to be the one open; a file removed, replaced or write-protected meanwhile is met
// as it is now, as if the connection had been opened for the operation.
class DBManager : public CallLog
{
public:
    // The one instance of the process, made on first use (safe against concurrent first use).
    static DBManager& shared();

    // A call log at this file; nothing means there is no place for the file.
    explicit DBManager(std::optional<QString> pathToDatabase);

    const QString databaseFileName = QStringLiteral("database.sqlite");

    const std::optional<QString> pathToDatabase;

    bool createDatabase() override;
    // Opens the connection to an existing file; prints nothing.
    bool openDatabase();
    // Runs one statement with its arguments bound in order; on failure prints the statement
    // text and SQLite's error.
    bool runStatement(const QString& sql, const QStringList& arguments);
    // The rows of one query; none, after printing one line, when SQLite reports an error.
    QList<SqlRow> runQuery(const QString& sql, const QStringList& arguments);
    QStringList loadLatestCalls(int limit) override;
    int countCalls() override;
    void clearLog() override;
    void insertCall(const LoggedCall& call) override;
    void insertCall(const QString& dateTime, const QString& line, const QString& type,
                    const QString& indicator, const QString& duration, const QString& checksum,
                    const QString& rings, const QString& number, const QString& name);
    // In one transaction when they are several.
    qsizetype insertCalls(const QList<LoggedCall>& calls) override;
    Outcome writeWaitingCalls(const QList<LoggedCall>& calls) override;
    // A file that is gone is made again; a file that is not an SQLite database is moved aside as
    // "database.sqlite.broken-<time>" and a new one made; a file without the table `calls` gets
    // it. A file that is locked, write-protected or on a full disk is left as it is.
    bool repair() override;
    void limitWaitsTo(std::chrono::steady_clock::time_point deadline) override;
    void releaseFile() override;
    std::optional<QString> takeFailure() override;
    std::optional<QString> fileName() const override { return pathToDatabase; }

private:
    enum class FileState { Usable, NotADatabase, WithoutTable, Unknown };

    DBManager();
    static QString columnName(QString LoggedCall::*value);

    // The operations behind the public ones, for a caller that holds the mutex.
    bool createLocked();
    bool openLocked();
    bool runStatementLocked(const QString& sql, const QStringList& arguments);
    bool insertCallLocked(const LoggedCall& call);
    // Inserts the calls in one transaction; false, having changed nothing, when it fails.
    bool insertInOneTransaction(const QList<LoggedCall>& calls);
    // What the existing file at the path is, seen without waiting for any lock.
    FileState inspectFile();
    // Moves the file at the path, and its journal, out of the way; false when it cannot.
    bool moveAside();
    std::unique_ptr<SqliteConnection>
    makeConnection(std::chrono::milliseconds lockWait = SqliteConnection::busyTimeout);

    std::mutex m_mutex;
    // Past this point (SqliteConnection::Clock ticks) no statement waits for a lock.
    std::atomic<SqliteConnection::Clock::rep> m_waitLimit{
        SqliteConnection::Clock::time_point::max().time_since_epoch().count()};
    // SQLite's error of the last statement that failed.
    QString m_lastError;
    std::optional<QString> m_failure;
    std::unique_ptr<SqliteConnection> database;
};
