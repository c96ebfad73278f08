#pragma once

#include "common/sqlrow.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class SqliteStatement;
struct sqlite3;

// A connection to one SQLite database file, opened and closed on demand. Values reach SQL only
// as bound text parameters; each failure keeps SQLite's error code and message. Each SQL text
// is compiled once while the connection is open.
class SqliteConnection
{
public:
    // How long a statement waits for a lock held by another connection before it fails,
    // unless the connection is given a time of its own.
    static constexpr std::chrono::milliseconds busyTimeout{5000};

    enum class OpenMode {
        CreateIfMissing,
        ExistingOnly,
    };

    explicit SqliteConnection(QString path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    const QString& path() const { return m_path; }

    // Opens the file for reading and writing (reading only when the file is write-protected).
    // A connection that is already open stays as it is.
    bool open(OpenMode mode);
    bool isOpen() const { return m_handle != nullptr; }
    void close();

    // How long statements wait for a lock from now on, this connection and later ones alike.
    void setBusyTimeout(std::chrono::milliseconds timeout);

    // Runs one statement with the arguments bound in order; true when it ran to completion.
    bool execute(const QString& sql, const QStringList& arguments);

    // Runs one query with the arguments bound in order and collects all its rows; nothing when
    // SQLite reports an error on the way.
    std::optional<QList<SqlRow>> query(const QString& sql, const QStringList& arguments);

    // The last failure: "SQLite error <code> (<description>): <message>".
    QString lastError() const;
    int lastErrorCode() const { return m_errorCode; }

private:
    // The statement of `sql`, compiled on its first use, with `arguments` bound; nothing when
    // either failed.
    SqliteStatement* prepared(const QString& sql, const QStringList& arguments);
    void noteError();
    void noteNotOpen();

    QString m_path;
    sqlite3* m_handle = nullptr;
    std::chrono::milliseconds m_busyTimeout = busyTimeout;
    QHash<QString, std::shared_ptr<SqliteStatement>> m_statements;
    int m_errorCode = 0;
    QString m_errorMessage;
};
