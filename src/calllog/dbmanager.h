#pragma once

#include "calllog/calllog.h"
#include "common/sqliteconnection.h"
#include "common/sqlrow.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

// The call log: one row per accepted record in the table `calls` of an SQLite file in the
// user's Documents folder. Safe to use from several threads: one operation at a time.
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
    void insertCalls(const QList<LoggedCall>& calls) override;
    std::optional<QString> takeFailure() override;

private:
    DBManager();
    static QString columnName(QString LoggedCall::*value);
    bool prepareFolder() const;

    // The operations behind the public ones, for a caller that holds the mutex.
    bool openLocked();
    bool runStatementLocked(const QString& sql, const QStringList& arguments);
    void insertCallLocked(const LoggedCall& call);
    // Inserts the calls in one transaction; false, having changed nothing, when it fails.
    bool insertInOneTransaction(const QList<LoggedCall>& calls);

    std::mutex m_mutex;
    // SQLite's error of the last statement that failed.
    QString m_lastError;
    std::optional<QString> m_failure;
    std::unique_ptr<SqliteConnection> database;
};
