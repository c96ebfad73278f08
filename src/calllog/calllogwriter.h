#pragma once

#include "calllog/calllog.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The call log on a thread of its own, so the thread that handles records never waits for the
// disk. Every operation runs there in the order it was asked for; records that wait together
// are written in one transaction, each row still printing its own line.
class CallLogWriter : public CallLog
{
public:
    // Every operation on `database` runs on the writer's thread.
    explicit CallLogWriter(CallLog& database);
    // Writes what was handed in, then stops.
    ~CallLogWriter() override;
    CallLogWriter(const CallLogWriter&) = delete;
    CallLogWriter& operator=(const CallLogWriter&) = delete;

    // These three wait for their turn and their answer.
    bool createDatabase() override;
    QStringList loadLatestCalls(int limit) override;
    int countCalls() override;
    // These two return at once.
    void insertCall(const LoggedCall& call) override;
    void clearLog() override;

    // Writes every record handed in so far and stops the thread; nothing is written after.
    void finish();

    // Called on the writer's thread with a failure to insert a record or to clear the log.
    void setFailureReport(std::function<void(const QString& failure)> report);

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
    void reportFailure();

    CallLog& m_database;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_entries;
    bool m_finishing = false;
    std::function<void(const QString&)> m_reportFailure;
    std::thread m_thread;
};
