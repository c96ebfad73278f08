// SPDX-License-Identifier: MIT
#pragma once

#include "common/sqliteconnection.h"
#include "ledger/deliveryentry.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

// The SQL of the delivery ledger on one connection to its file: the table `deliveries`, its
// entries and what is kept of them. Used by one thread at a time; every call that fails leaves
// its reason in lastError().
class LedgerDatabase
{
public:
    // Entries are kept while they are among the newest 10,000 or younger than 30 days.
    static constexpr int keptNewest = 10000;
    static constexpr std::chrono::days keptFor{30};

    // Statements wait up to `lockWait` for a lock another program holds, never past
    // `waitLimit` (see SqliteConnection).
    LedgerDatabase(QString path, const std::atomic<SqliteConnection::Clock::rep>* waitLimit,
                   std::chrono::milliseconds lockWait);

    const QString& path() const { return m_connection.path(); }

    // Opens the file (made when missing) in WAL mode and makes the table when missing. An open
    // connection stays as it is.
    bool open();
    void close();
    QString lastError() const { return m_connection.lastError(); }

    bool begin();
    bool commit();
    // Ends a failed batch; take lastError() before, as this may replace it.
    void rollback();

    // Marks the entries left pending by an earlier run as interrupted and forgets the places
    // of its parked requests; how many were pending. Retries waiting in the ledger stay.
    std::optional<int> interruptLeftovers(const QDateTime& now);
    // Deletes the entries past keeping.
    bool prune(const QDateTime& now);

    // With `unlessPresent`, an entry whose key is there already is left as it is.
    bool insert(const DeliveryEntry& entry, bool unlessPresent = false);
    // A `url` that is not empty becomes the entry's URL (that of a call whose request was
    // built only now).
    bool update(const QString& key, const DeliveryOutcome& outcome, const QDateTime& now,
                const QString& url = {});
    // Updates the parked requests from place `first` to `last` that are still pending.
    bool updateParked(qint64 first, qint64 last, const DeliveryOutcome& outcome,
                      const QDateTime& now);

    // The parked requests from place `first` to `last` that are still pending, in their order.
    std::optional<DeliveryEntries> parked(qint64 first, qint64 last);
    std::optional<DeliveryEntries> find(const DeliveryQuery& query);
    std::optional<qint64> count(const DeliveryQuery& query);

    // Interrupted calls created at `since` or later become retries that wait in the ledger,
    // due now; how many.
    std::optional<int> pickUpInterrupted(const QDateTime& since, const QDateTime& now);
    // Retries that wait in the ledger are given up for `reason`; how many.
    std::optional<int> giveUpWaitingRetries(const QString& reason, const QDateTime& now);
    // Up to `limit` retries that wait in the ledger and are due by `dueBy`, the earliest first;
    // from now on they wait in memory.
    std::optional<DeliveryEntries> takeDueRetries(const QDateTime& dueBy, int limit);
    // When the next retry that waits in the ledger is due; an invalid time when none waits.
    std::optional<QDateTime> nextRetry();

private:
    // Adds a column of text that a ledger written by an earlier version lacks.
    bool addColumn(const QString& column);
    std::optional<DeliveryEntries> entries(const QString& condition, const QStringList& arguments);
    std::optional<qint64> countWhere(const QString& condition, const QStringList& arguments);

    SqliteConnection m_connection;
};
