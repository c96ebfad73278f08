#include "calllog/calllogwriter.h"

#include "common/console.h"
#include "common/threadname.h"

#include <future>

CallLogWriter::CallLogWriter(CallLog& database) : m_database(database), m_thread([this] { run(); })
{
}

CallLogWriter::~CallLogWriter()
{
    finish();
}

bool CallLogWriter::createDatabase()
{
    return runAndWait<bool>([this] { return m_database.createDatabase(); });
}

QStringList CallLogWriter::loadLatestCalls(int limit)
{
    return runAndWait<QStringList>([this, limit] { return m_database.loadLatestCalls(limit); });
}

int CallLogWriter::countCalls()
{
    return runAndWait<int>([this] { return m_database.countCalls(); });
}

void CallLogWriter::insertCall(const LoggedCall& call)
{
    post({call, {}});
}

void CallLogWriter::clearLog()
{
    post({std::nullopt, [this] { m_database.clearLog(); }});
}

void CallLogWriter::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void CallLogWriter::setFailureReport(std::function<void(const QString&)> report)
{
    const std::lock_guard lock(m_mutex);
    m_reportFailure = std::move(report);
}

void CallLogWriter::reportFailure()
{
    const std::optional<QString> failure = m_database.takeFailure();
    std::function<void(const QString&)> report;
    {
        const std::lock_guard lock(m_mutex);
        report = m_reportFailure;
    }
    if (failure && report)
        report(*failure);
}

void CallLogWriter::post(Entry entry)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_finishing) {
            // Only a caller that goes on after the end could get here.
            if (entry.call)
                printLine(QStringLiteral("Failed to insert to log."));
            return;
        }
        m_entries.push_back(std::move(entry));
    }
    m_wake.notify_one();
}

template <typename Result> Result CallLogWriter::runAndWait(std::function<Result()> operation)
{
    std::promise<Result> promise;
    std::future<Result> answer = promise.get_future();
    {
        const std::lock_guard lock(m_mutex);
        if (m_finishing)
            return Result();
        m_entries.push_back(
            {std::nullopt, [&promise, &operation] { promise.set_value(operation()); }});
    }
    m_wake.notify_one();
    return answer.get();
}

void CallLogWriter::run()
{
    nameThisThread("cidrelay-calllog");
    for (;;) {
        std::deque<Entry> entries;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_finishing || !m_entries.empty(); });
            if (m_entries.empty())
                return;
            entries.swap(m_entries);
        }
        QList<LoggedCall> calls;
        for (Entry& entry : entries) {
            if (entry.call) {
                calls.append(std::move(*entry.call));
                continue;
            }
            // The calls before an operation are written before it runs.
            m_database.insertCalls(calls);
            calls.clear();
            entry.operation();
            reportFailure();
        }
        m_database.insertCalls(calls);
        reportFailure();
    }
}
