// SPDX-License-Identifier: MIT
#pragma once

#include "calllog/calllog.h"
#include "common/batchwindow.h"
#include "common/retryschedule.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// What the writer does with records that the call log does not take.
struct CallLogWriterOptions
{
    // Where records not written by the end are kept for the next start, which writes them before
    // anything else; none: they are only printed.
    std::optional<QString> spoolFile;
    // How many records may wait in memory; a record past that is only printed.
    qsizetype maxWaiting = 100000;
    RetrySchedule retries = RetrySchedule();
    // After this long without an operation the call log lets go of its file; while records
    // keep coming it stays open.
    std::chrono::milliseconds releaseFileAfter{1000};
    // Records that come sooner than this after the last write of records wait until it has
    // passed and are written together, in one transaction; a record after a quiet spell is
    // written at once. While records keep coming, the gap doubles after each write of more
    // than one, up to longestWriteGap, and a write of one brings it back. Each write costs the
    // disk about four synced writes however many rows it has: in a flood of 100 a second, half
    // a second's records per write cost the writer half as much as a fifth of a second's.
    std::chrono::milliseconds writeGap{50};
    std::chrono::milliseconds longestWriteGap{500};
    // The clock the gaps and retries are measured on; tests start it where they like.
    std::function<std::chrono::steady_clock::time_point()> clock = &std::chrono::steady_clock::now;
};

// The call log on a thread of its own, so the thread that handles records never waits for the
// disk. Every operation runs there in the order it was asked for; records that wait together,
// or come close behind a write, are written in one transaction, each row still printing its own
// line.
//
// A record the call log does not take (a full disk, a write-protected or locked file, a file or
// table that is gone) is not lost: it waits in memory, in its order, and every later record
// waits behind it, so the log keeps the order of arrival; they are tried again on a schedule
// until they are written, each exactly once. Whatever still waits at the end is kept in the
// spool file and printed, one line per record.
class CallLogWriter : public CallLog
{
public:
    using Clock = std::chrono::steady_clock;

    // Every operation on `database` runs on the writer's thread.
    explicit CallLogWriter(CallLog& database, CallLogWriterOptions options = {});
    // Writes what was handed in, then stops.
    ~CallLogWriter() override;
    CallLogWriter(const CallLogWriter&) = delete;
    CallLogWriter& operator=(const CallLogWriter&) = delete;

    // These three wait for their turn and their answer. Once the file is there, the records
    // kept in the spool file at the last end are written, before any other.
    bool createDatabase() override;
    QStringList loadLatestCalls(int limit) override;
    int countCalls() override;
    // These two return at once.
    void insertCall(const LoggedCall& call) override;
    void clearLog() override;
    std::optional<QString> fileName() const override { return m_database.fileName(); }

    // The end is near: waiting records are tried again at once and then often, and nothing waits
    // for a lock past `deadline` (on the steady clock, as the call log's lock waits see it).
    void endBy(Clock::time_point deadline);
    // Writes every record handed in so far, as far as the call log takes it by the deadline (of
    // endBy, or else one more try), keeps the rest in the spool file and stops the thread;
    // nothing is written after.
    void finish();

    // Called on the writer's thread with a failure to insert a record or to clear the log.
    void setFailureReport(std::function<void(const QString& failure)> report);
    // Called on the writer's thread when the number of waiting records changes: how many wait,
    // and how many that waited have been written since records began to wait.
    void setBacklogReport(std::function<void(qsizetype waiting, qsizetype written)> report);
    // Called once the lines of `count` more records handed in are printed, "Inserted to log."
    // or "Failed to insert to log."; on the writer's thread, or on the caller's for a record
    // that comes after the end. Records get their lines in the order they are handed in.
    void setRowLinesReport(std::function<void(qsizetype count)> report);

private:
    struct Entry
    {
        // A call to insert, or else an operation to run.
        std::optional<LoggedCall> call;
        std::function<void()> operation;
    };

    void post(Entry entry);
    template <typename Result> Result runAndWait(std::function<Result()> operation);
    void run();
    void reportFailure(const std::optional<QString>& failure);

    // The rest runs on the writer's thread only.
    void handle(std::deque<Entry>& entries);
    void insert(const QList<LoggedCall>& calls);
    void keep(const LoggedCall& call);
    // Tries the waiting records in their order; true when none waits any more.
    bool writeWaiting();
    void notWritten(const QString& reason);
    void takeOverSpoolFile();
    void keepForNextStart();
    void reportBacklog();
    void reportRowLines(qsizetype count);
    Clock::time_point now() const { return m_options.clock(); }

    CallLog& m_database;
    const CallLogWriterOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_entries;
    bool m_finishing = false;
    // endBy was called and the writer has not seen it yet.
    bool m_hurry = false;
    // The writer waits for the gap after a write to pass, gathering records.
    bool m_gathering = false;
    // The deadline of endBy, on the writer's clock.
    std::optional<Clock::time_point> m_deadline;
    std::function<void(const QString&)> m_reportFailure;
    std::function<void(qsizetype, qsizetype)> m_reportBacklog;
    std::function<void(qsizetype)> m_reportRowLines;

    // The records that wait, oldest first; the first m_fromSpoolFile of them came from the spool
    // file, which goes once they are written.
    std::deque<LoggedCall> m_waiting;
    qsizetype m_fromSpoolFile = 0;
    qsizetype m_writtenAfterWaiting = 0;
    int m_failures = 0;
    Clock::time_point m_nextTry;
    // When the writer last began to write records; nothing before the first write.
    std::optional<Clock::time_point> m_lastWrite;
    // The gap after the last write (see Options::writeGap).
    BatchWindow m_writeGap{m_options.writeGap, m_options.longestWriteGap};
    // The deadline as the writer's thread last saw it.
    std::optional<Clock::time_point> m_endsAt;

    std::thread m_thread;
};
