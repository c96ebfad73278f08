// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Direct access to SQLite files for the call-log tests, through the C interface rather than
// the code under test.

// Runs one SQL text (possibly several statements) on the file, creating it when missing.
void executeOnFile(const QString& path, const QString& sql);

// Runs one SQL text on the file as another program would, never waiting for a lock; SQLite's
// error message when it fails (a lock held elsewhere: "database is locked"), nothing when not.
std::optional<QString> executeAtOnce(const QString& path, const QString& sql);

// Whether this process has the file open, seen from its open file descriptors; nothing where
// they cannot be listed.
std::optional<bool> fileIsOpenHere(const QString& path);

// Every row of a query on the file; SQL NULL reads as nothing.
QList<QList<std::optional<QString>>> rowsOfFile(const QString& path, const QString& sql);

// The same, for a file that another process may be making again: read-only, never created,
// and nothing when the file or the query is not (yet) there.
std::optional<QList<QList<std::optional<QString>>>> rowsIfAny(const QString& path,
                                                              const QString& sql);

// Write-protects a file while it lives. Permissions do not stop the superuser, so the file is
// then also marked immutable where the file system allows it.
class WriteProtection
{
public:
    explicit WriteProtection(QString path);
    ~WriteProtection();
    WriteProtection(const WriteProtection&) = delete;
    WriteProtection& operator=(const WriteProtection&) = delete;

    // Whether this process really can no longer open the file for writing.
    bool holds() const;

private:
    bool setImmutable(bool on);

    QString m_path;
    bool m_immutable = false;
};

// Another program that holds a transaction on the file (a reader's "BEGIN; SELECT ...", a
// writer's "BEGIN EXCLUSIVE;") until `hold` has passed or it is released, on a thread of its
// own. The transaction has begun when the constructor returns.
class LockHolder
{
public:
    LockHolder(const QString& path, const char* transaction, std::chrono::milliseconds hold);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Whether the transaction is still held.
    bool holding() const { return m_holding; }
    // Ends the transaction now and waits until it has ended.
    void release();

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
    std::atomic<bool> m_holding = true;
    std::thread m_thread;
};
