// SPDX-License-Identifier: MIT
#pragma once

#include "common/batchwindow.h"
#include "common/retryschedule.h"
#include "ledger/deliveryentry.h"
#include "ledger/ledgerdatabase.h"
#include "ledger/ledgerspool.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

// The delivery ledger: every forwarded call and test send, and what became of it, in an SQLite
// file of its own. Changes are written in batches on a thread of its own, so no caller ever
// waits for the disk; each is committed within a few milliseconds while the file can be
// written. A file that cannot be written costs one line: changes then wait in memory and are
// tried again on a RetrySchedule until it can. Requests parked here (see HttpDelivery) are
// answered from memory meanwhile, so none is lost.
class DeliveryLedger : public QObject
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    // How long a batch waits for a lock that another program writing the file holds (readers
    // never hold one up): a lock held longer is a failure to try again later.
    static constexpr std::chrono::milliseconds lockWait{500};
    // How often, once the end is near, changes that could not be written are tried again.
    static constexpr std::chrono::milliseconds retryAtTheEnd{100};
    // Once there is something to write, what comes within this time is written with it: a
    // burst takes a few transactions instead of one per change, and each change is still
    // committed within a moment. While changes keep coming, the time doubles after each batch
    // of more than one call's changes, up to longestGathering, and a smaller batch brings it
    // back.
    static constexpr std::chrono::milliseconds gathering{50};
    static constexpr std::chrono::milliseconds longestGathering{200};
    // Entries past keeping are deleted after this many new ones.
    static constexpr int pruneEvery = 1000;

    explicit DeliveryLedger(QString path, RetrySchedule retries = RetrySchedule(),
                            QObject* parent = nullptr);
    // Writes what it can for a moment, then stops.
    ~DeliveryLedger() override;
    DeliveryLedger(const DeliveryLedger&) = delete;
    DeliveryLedger& operator=(const DeliveryLedger&) = delete;

    const QString& path() const { return m_path; }

    // The start of a relay: makes the file and its table when missing, marks the entries an
    // earlier run left pending as interrupted (with one line saying how many) and deletes the
    // entries past keeping. Waits until that has been tried.
    void open();

    // These return at once.
    void add(DeliveryEntry entry);
    // Adds `entry` with its URL taken from `url`, without its password: written out on the
    // ledger's thread rather than the caller's.
    void add(DeliveryEntry entry, const QUrl& url);
    // A `url` that is not empty becomes the entry's URL, written without its password: that
    // of a call whose request was built only now.
    void update(const QString& key, const DeliveryOutcome& outcome, const QUrl& url = {});
    // Updates the parked requests from place `first` to `last` that are still pending.
    void updateParked(qint64 first, qint64 last, const DeliveryOutcome& outcome);
    // Reads the parked requests from place `first` to `last` that are still pending; they
    // arrive with parkedTaken().
    void takeParked(qint64 first, qint64 last);
    // Reads entries; they arrive with found(), under the ticket returned here.
    quint64 find(const DeliveryQuery& query);
    // Counts entries; the count arrives with counted(), under the ticket returned here.
    quint64 count(const DeliveryQuery& query);

    // Retries that wait in the ledger (see RetryScheduler). At start, interrupted calls created
    // at `since` or later become such retries, due now (pickedUp() says how many); or, with
    // retries off, those that wait are given up for `reason` (waitingGivenUp()).
    void pickUpInterrupted(const QDateTime& since);
    void giveUpWaitingRetries(const QString& reason);
    // Takes up to `limit` retries due by `dueBy` out of the ledger into memory, once every change
    // before has been written; they arrive with retriesTaken().
    void takeDueRetries(const QDateTime& dueBy, int limit);

    // The end is near: changes that could not be written are tried again at once and then
    // often, and nothing waits for a lock past `deadline`.
    void endBy(Clock::time_point deadline);
    // Writes what it can, by the deadline of endBy (or else with one more try), then stops.
    // Changes left unwritten are kept in the ledger's spool file, which the next start writes
    // before anything else; one line says how many (an entry and its outcome, still unwritten
    // together, are one change). Nothing is written after.
    void finish();
    // After finish(): every change was written or kept for the next start.
    bool keptEverything() const { return m_keptEverything; }

Q_SIGNALS:
    // These are emitted on the ledger's thread.
    void parkedTaken(qint64 first, qint64 last, const DeliveryEntries& entries);
    void found(quint64 ticket, const DeliveryEntries& entries);
    void counted(quint64 ticket, qint64 count);
    void pickedUp(int count);
    void waitingGivenUp(int count);
    // `next` is when the next retry still waiting in the ledger is due; invalid when none waits.
    void retriesTaken(const DeliveryEntries& entries, const QDateTime& next);
    // Why the file cannot be written; an empty text once it can again.
    void failureChanged(const QString& failure);

private:
    struct Start
    {
        std::shared_ptr<std::promise<void>> tried;
    };
    struct Add
    {
        DeliveryEntry entry;
        // Where set, the entry's URL is still to be written from it.
        QUrl url = {};
    };
    struct Update
    {
        QString key;
        DeliveryOutcome outcome;
        QDateTime at;
        // Where set, the entry's new URL: first as given, then as it is to be written.
        QUrl url = {};
        QString urlText = {};
    };
    struct UpdateParked
    {
        qint64 first;
        qint64 last;
        DeliveryOutcome outcome;
        QDateTime at;
    };
    struct TakeParked
    {
        qint64 first;
        qint64 last;
    };
    struct Find
    {
        quint64 ticket;
        DeliveryQuery query;
        bool count = false;
    };
    struct PickUp
    {
        QDateTime since;
    };
    struct GiveUpWaiting
    {
        QString reason;
    };
    struct TakeRetries
    {
        QDateTime dueBy;
        int limit;
    };
    using Change = std::variant<Start, Add, Update, UpdateParked, PickUp, GiveUpWaiting>;
    using Read = std::variant<TakeParked, Find, TakeRetries>;
    using Operation = std::variant<Start, Add, Update, UpdateParked, PickUp, GiveUpWaiting,
                                   TakeParked, Find, TakeRetries>;

    void post(Operation operation);
    void run();
    void foldOutcomes();
    // Writes every change not yet written in one transaction; false when that failed.
    bool writeChanges();
    // What the changes of one batch did to the entries left by an earlier run.
    struct Leftovers
    {
        std::optional<int> interrupted;
        int pickedUp = 0;
        std::optional<int> givenUp;
    };
    bool apply(Change& change, Leftovers& leftovers);
    // Writes the changes that the last end kept for this start; how many, or nothing when they
    // could not be written.
    std::optional<int> applySpool();
    // Answers the reads it can; the others are tried again later.
    void answerReads();
    // Takes the retries, written before, in a transaction of its own; false when it could not.
    bool takeRetries(const TakeRetries& take);
    std::optional<DeliveryEntries> parkedEntries(qint64 first, qint64 last);
    void failed(const QString& reason);
    void sayWhatIsLeft();

    const QString m_path;
    const LedgerSpool m_spool{m_path};
    const RetrySchedule m_retries;
    // No lock is waited for past this point (ticks of Clock); moved by endBy().
    std::atomic<Clock::rep> m_waitLimit = Clock::time_point::max().time_since_epoch().count();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Operation> m_incoming;
    std::optional<Clock::time_point> m_endBy;
    bool m_finishing = false;
    quint64 m_lastTicket = 0;

    // The ledger's thread only.
    LedgerDatabase m_database;
    std::deque<Change> m_unwritten;
    std::deque<Read> m_reads;
    bool m_failing = false;
    // Failed batches in a row.
    int m_failures = 0;
    QString m_lastFailure;
    Clock::time_point m_retryAt;
    // How long the next batch gathers (see gathering).
    BatchWindow m_gathering{gathering, longestGathering};
    bool m_ending = false;
    int m_addedSincePrune = 0;
    // Changes of the last end written in the batch under way, to be told once it is committed.
    int m_spoolApplied = 0;
    bool m_keptEverything = true;

    std::thread m_thread;
};
