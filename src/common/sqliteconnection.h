// SPDX-License-Identifier: MIT
#pragma once

#include "common/sqlrow.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class SqliteStatement;
struct sqlite3;

// A connection to one SQLite database file, opened and closed on demand. Values reach SQL only
// as bound text parameters; each failure keeps SQLite's error code and message. Each SQL text
// is compiled once while the connection is open. An open connection remembers which file it
// opened, so a caller that keeps it open can notice the file at the path being removed,
// replaced or write-protected meanwhile.
class SqliteConnection
{
public:
    using Clock = std::chrono::steady_clock;
    // How long a statement waits for a lock held by another connection before it fails.
    static constexpr std::chrono::milliseconds busyTimeout{5000};

    enum class OpenMode {
        CreateIfMissing,
        ExistingOnly,
    };

    // A statement waits up to `lockWait` for a lock held elsewhere, and never past `waitLimit`
    // when that is given: a point on Clock, as its count of ticks, that may be moved from any
    // thread while a statement waits.
    explicit SqliteConnection(QString path, const std::atomic<Clock::rep>* waitLimit = nullptr,
                              std::chrono::milliseconds lockWait = busyTimeout);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    const QString& path() const { return m_path; }

    // Opens the file for reading and writing (reading only when the file is write-protected).
    // A connection that is already open stays as it is.
    bool open(OpenMode mode);
    bool isOpen() const { return m_handle != nullptr; }
    void close();
    // Whether the file at the path is still the one opened, with the same owner and
    // permissions; false when the connection is closed or the path holds nothing.
    bool opensSameFile() const;

    // Runs one statement with the arguments bound in order; true when it ran to completion.
    bool execute(const QString& sql, const QStringList& arguments);

    // Runs one query with the arguments bound in order and collects all its rows; nothing when
    // SQLite reports an error on the way.
    std::optional<QList<SqlRow>> query(const QString& sql, const QStringList& arguments);

    // The last failure: "SQLite error <code> (<description>): <message>".
    QString lastError() const;
    int lastErrorCode() const { return m_errorCode; }

private:
    // SQLite's busy handler: true while the statement should wait on.
    static int waitForLock(void* connection, int attempts);
    // The statement of `sql`, compiled on its first use, with `arguments` bound; nothing when
    // either failed.
    SqliteStatement* prepared(const QString& sql, const QStringList& arguments);

    void noteError();
    void noteNotOpen();

    // What tells the file at the path apart: device, inode, owner and permissions.
    struct FileIdentity
    {
        quint64 device = 0;
        quint64 inode = 0;
        quint32 mode = 0;
        quint32 owner = 0;
        quint32 group = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static std::optional<FileIdentity> identityOf(const QByteArray& path);

    QString m_path;
    std::optional<FileIdentity> m_openedFile;
    const std::atomic<Clock::rep>* m_waitLimit;
    std::chrono::milliseconds m_lockWait;
    // When the statement now waiting for a lock began to wait.
    Clock::time_point m_waitingSince;
    sqlite3* m_handle = nullptr;
    QHash<QString, std::shared_ptr<SqliteStatement>> m_statements;
    int m_errorCode = 0;
    QString m_errorMessage;
};
