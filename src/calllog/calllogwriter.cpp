// SPDX-License-Identifier: MIT
#include "calllog/calllogwriter.h"

#include "calllog/spoolfile.h"
#include "common/console.h"
#include "common/privatefiles.h"
#include "common/threadname.h"

#include <algorithm>
#include <future>

using namespace Qt::StringLiterals;

namespace {

// Waiting records are written in transactions of at most this many, so a long wait is written
// off in steps that each stay written.
constexpr qsizetype chunkSize = 1000;
// How often waiting records are tried once the end is near.
constexpr std::chrono::milliseconds triesNearTheEnd{100};

QString records(qsizetype count)
{
    return count == 1 ? u"1 record"_s : u"%1 records"_s.arg(count);
}

} // namespace

CallLogWriter::CallLogWriter(CallLog& database, CallLogWriterOptions options)
    : m_database(database), m_options(std::move(options)), m_thread([this] { run(); })
{
}

CallLogWriter::~CallLogWriter()
{
    finish();
}

bool CallLogWriter::createDatabase()
{
    return runAndWait<bool>([this] {
        const bool created = m_database.createDatabase();
        takeOverSpoolFile();
        return created;
    });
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

void CallLogWriter::endBy(Clock::time_point deadline)
{
    {
        const std::lock_guard lock(m_mutex);
        m_deadline = now() + (deadline - Clock::now());
        m_hurry = true;
    }
    // A statement waiting for a lock right now sees the new limit as well.
    m_database.limitWaitsTo(deadline);
    m_wake.notify_one();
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
    // The call log may serve another writer after this one.
    m_database.limitWaitsTo(Clock::time_point::max());
}

void CallLogWriter::setFailureReport(std::function<void(const QString&)> report)
{
    const std::lock_guard lock(m_mutex);
    m_reportFailure = std::move(report);
}

void CallLogWriter::setBacklogReport(std::function<void(qsizetype, qsizetype)> report)
{
    const std::lock_guard lock(m_mutex);
    m_reportBacklog = std::move(report);
}

void CallLogWriter::setRowLinesReport(std::function<void(qsizetype)> report)
{
    const std::lock_guard lock(m_mutex);
    m_reportRowLines = std::move(report);
}

void CallLogWriter::reportRowLines(qsizetype count)
{
    std::function<void(qsizetype)> report;
    {
        const std::lock_guard lock(m_mutex);
        report = m_reportRowLines;
    }
    if (report)
        report(count);
}

void CallLogWriter::reportFailure(const std::optional<QString>& failure)
{
    std::function<void(const QString&)> report;
    {
        const std::lock_guard lock(m_mutex);
        report = m_reportFailure;
    }
    if (failure && report)
        report(*failure);
}

void CallLogWriter::reportBacklog()
{
    std::function<void(qsizetype, qsizetype)> report;
    {
        const std::lock_guard lock(m_mutex);
        report = m_reportBacklog;
    }
    if (report)
        report(static_cast<qsizetype>(m_waiting.size()), m_writtenAfterWaiting);
}

void CallLogWriter::post(Entry entry)
{
    {
        std::unique_lock lock(m_mutex);
        if (m_finishing) {
            // Only a caller that goes on after the end could get here.
            if (entry.call) {
                printLine(notInsertedLine);
                printLine(u"Not written to the call log, which has ended: %1"_s.arg(
                    SpoolFile::recordText(*entry.call)));
                lock.unlock();
                reportRowLines(1);
            }
            return;
        }
        // A record that comes while the writer gathers records waits for the gap to pass
        // anyway: the writer is not woken for it.
        const bool gathered = m_gathering && entry.call;
        m_entries.push_back(std::move(entry));
        if (gathered)
            return;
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
    // The call log may hold its file open since the last operation.
    bool holdingFile = false;
    for (;;) {
        std::deque<Entry> entries;
        bool finishing = false;
        {
            std::unique_lock lock(m_mutex);
            const auto woken = [this] { return m_finishing || m_hurry || !m_entries.empty(); };
            if (!m_waiting.empty()) {
                m_wake.wait_for(lock, m_nextTry - now(), woken);
            } else if (!holdingFile) {
                m_wake.wait(lock, woken);
            } else if (!m_wake.wait_for(lock, m_options.releaseFileAfter, woken)) {
                lock.unlock();
                m_database.releaseFile();
                holdingFile = false;
                continue;
            }
            // Records that follow a write of records closely wait for the rest of the gap and
            // are written together: each write costs the disk the same few syncs, however many
            // rows it has. An operation, the end or the hurry of the end does not wait.
            const auto urgent = [this] {
                return m_finishing || m_hurry ||
                       std::ranges::any_of(m_entries,
                                           [](const Entry& entry) { return !entry.call; });
            };
            if (m_lastWrite && m_waiting.empty() && !urgent()) {
                m_gathering = true;
                m_wake.wait_for(lock, *m_lastWrite + m_writeGap.length() - now(), urgent);
                m_gathering = false;
            }
            entries.swap(m_entries);
            finishing = m_finishing;
            m_endsAt = m_deadline;
            if (std::exchange(m_hurry, false))
                m_nextTry = now();
        }
        if (const auto records = std::ranges::count_if(
                entries, [](const Entry& entry) { return entry.call.has_value(); });
            records > 0) {
            m_lastWrite = now();
            m_writeGap.gathered(records > 1);
        }
        handle(entries);
        if (!m_waiting.empty() && (finishing || now() >= m_nextTry))
            writeWaiting();
        holdingFile = true;
        if (finishing)
            break;
    }
    // The end: nothing more arrives. Without a deadline, waiting records got their one last try
    // above.
    while (!m_waiting.empty() && m_endsAt && now() < *m_endsAt) {
        std::this_thread::sleep_for(std::min(m_nextTry, *m_endsAt) - now());
        writeWaiting();
    }
    keepForNextStart();
}

void CallLogWriter::handle(std::deque<Entry>& entries)
{
    QList<LoggedCall> calls;
    for (Entry& entry : entries) {
        if (entry.call) {
            calls.append(std::move(*entry.call));
            continue;
        }
        // The calls before an operation are written before it runs, those that wait included
        // as far as the log takes them now.
        insert(calls);
        calls.clear();
        if (!m_waiting.empty())
            writeWaiting();
        entry.operation();
        reportFailure(m_database.takeFailure());
    }
    insert(calls);
}

void CallLogWriter::insert(const QList<LoggedCall>& calls)
{
    if (calls.isEmpty())
        return;
    if (!m_waiting.empty()) {
        // Behind the records that wait, so the log keeps the order of arrival.
        for (const LoggedCall& call : calls) {
            printLine(notInsertedLine);
            keep(call);
        }
        reportRowLines(calls.size());
        reportBacklog();
        return;
    }
    // Each call prints its line, written or not.
    const qsizetype written = m_database.insertCalls(calls);
    reportRowLines(calls.size());
    const std::optional<QString> failure = m_database.takeFailure();
    reportFailure(failure);
    if (written == calls.size())
        return;
    for (qsizetype i = written; i < calls.size(); ++i)
        keep(calls.at(i));
    notWritten(failure.value_or(u"a record was not written"_s));
    // A file or table that is gone is made again at once, and the records follow.
    if (m_database.repair())
        m_nextTry = now();
}

void CallLogWriter::keep(const LoggedCall& call)
{
    if (static_cast<qsizetype>(m_waiting.size()) >= m_options.maxWaiting) {
        printLine(u"Not kept: %1 already wait for the call log: %2"_s.arg(
            records(m_options.maxWaiting), SpoolFile::recordText(call)));
        return;
    }
    m_waiting.push_back(call);
}

bool CallLogWriter::writeWaiting()
{
    bool repaired = false;
    while (!m_waiting.empty()) {
        const qsizetype count = m_fromSpoolFile > 0
                                    ? m_fromSpoolFile
                                    : std::min(static_cast<qsizetype>(m_waiting.size()), chunkSize);
        const QList<LoggedCall> calls(m_waiting.begin(), m_waiting.begin() + count);
        const Outcome written = m_database.writeWaitingCalls(calls);
        if (!written) {
            if (!repaired && m_database.repair()) {
                repaired = true;
                continue;
            }
            notWritten(written.error());
            return false;
        }
        m_waiting.erase(m_waiting.begin(), m_waiting.begin() + count);
        m_writtenAfterWaiting += count;
        if (std::exchange(m_fromSpoolFile, 0) > 0)
            SpoolFile(*m_options.spoolFile).remove();
    }
    printLine(u"The call log took the %1 that waited."_s.arg(records(m_writtenAfterWaiting)));
    reportBacklog();
    m_writtenAfterWaiting = 0;
    m_failures = 0;
    return true;
}

void CallLogWriter::notWritten(const QString& reason)
{
    ++m_failures;
    m_nextTry = now() + (m_endsAt ? triesNearTheEnd : m_options.retries.after(m_failures));
    if (m_failures == 1)
        printLine(
            u"Records wait for the call log: %1. They are written in their order as soon as "
            u"it takes them; it is tried again every few seconds, then less often."_s.arg(reason));
    reportBacklog();
}

void CallLogWriter::takeOverSpoolFile()
{
    if (!m_options.spoolFile)
        return;
    const SpoolFile spool(*m_options.spoolFile);
    if (!spool.exists())
        return;
    sayIfReadableByOthers(spool.path(), u"call records"_s);
    const QList<LoggedCall> kept = spool.read();
    if (kept.isEmpty()) {
        spool.remove();
        return;
    }
    printLine(u"%1 kept in %2 at the last end: written to the call log before any other."_s.arg(
        records(kept.size()), spool.path()));
    m_waiting.insert(m_waiting.begin(), kept.begin(), kept.end());
    m_fromSpoolFile = kept.size();
    writeWaiting();
}

void CallLogWriter::keepForNextStart()
{
    if (m_waiting.empty())
        return;
    const QList<LoggedCall> calls(m_waiting.begin(), m_waiting.end());
    const Outcome kept = m_options.spoolFile
                             ? SpoolFile(*m_options.spoolFile).write(calls)
                             : Outcome::failure(u"there is no place to keep them"_s);
    // Each also in a line of its own, so even a lost disk leaves them in the journal.
    for (const LoggedCall& call : calls)
        printLine((kept ? u"Not written to the call log; kept for the next start: %1"_s
                        : u"Not written to the call log and not kept: %1"_s)
                      .arg(SpoolFile::recordText(call)));
    if (kept)
        printLine(u"%1 not written to the call log by the end: kept in %2, the next start writes "
                  u"them first."_s.arg(records(calls.size()), *m_options.spoolFile));
    else
        printLine(u"%1 not written to the call log by the end, and not kept (%2); each is in a "
                  u"line above."_s.arg(records(calls.size()), kept.error()));
    m_waiting.clear();
    m_fromSpoolFile = 0;
}
