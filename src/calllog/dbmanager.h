#pragma once

#include "calllog/sqliteconnection.h"
#include "calllog/sqlrow.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The call log: one row per accepted record in the table `calls` of an SQLite file in the
// user's Documents folder. Every outcome is one line on standard output; nothing here throws
// or talks to the window.
class DBManager
{
public:
    // The one instance of the process, made on first use (safe against concurrent first use).
    static DBManager& shared();

    // A call log at this file; nothing means there is no place for the file.
    explicit DBManager(std::optional<QString> pathToDatabase);

    const QString field_datetime = QStringLiteral("DateTime");
    const QString field_line = QStringLiteral("Line");
    const QString field_type = QStringLiteral("Type");
    const QString field_indicator = QStringLiteral("Indicator");
    const QString field_duration = QStringLiteral("Duration");
    const QString field_checksum = QStringLiteral("Checksum");
    const QString field_rings = QStringLiteral("Rings");
    const QString field_number = QStringLiteral("Number");
    const QString field_name = QStringLiteral("Name");
    const QString databaseFileName = QStringLiteral("database.sqlite");

    const std::optional<QString> pathToDatabase;

    // Creates the file with the table when no file is there yet; true only then.
    bool createDatabase();
    // Opens the connection to an existing file; prints nothing.
    bool openDatabase();
    // Runs one statement with its arguments bound in order; on failure prints the statement
    // text and SQLite's error.
    bool runStatement(const QString& sql, const QStringList& arguments);
    // The rows of one query; none, after printing one line, when SQLite reports an error.
    QList<SqlRow> runQuery(const QString& sql, const QStringList& arguments);
    // The newest rows, newest first, each as one line with its values in call-record order.
    QStringList loadLatestCalls(int limit);
    void clearLog();
    void insertCall(const QString& dateTime, const QString& line, const QString& type,
                    const QString& indicator, const QString& duration, const QString& checksum,
                    const QString& rings, const QString& number, const QString& name);

private:
    DBManager();
    bool prepareFolder() const;

    std::unique_ptr<SqliteConnection> database;
};
