// SPDX-License-Identifier: MIT
#pragma once

#include "calllog/loggedcall.h"
#include "common/outcome.h"

#include <QLatin1StringView>
#include <QList>
#include <QStringList>

#include <chrono>
#include <optional>

// The line each record gets for its row: written, or not written (yet).
inline constexpr QLatin1StringView insertedLine{"Inserted to log."};
inline constexpr QLatin1StringView notInsertedLine{"Failed to insert to log."};

// Where accepted records are kept. Every outcome is one line on standard output; nothing here
// throws or talks to the window.
class CallLog
{
public:
    virtual ~CallLog() = default;

    // Creates the log's file with its table when there is none yet; true only then.
    virtual bool createDatabase() = 0;
    virtual void insertCall(const LoggedCall& call) = 0;
    // Inserts the calls in this order, each with its line, up to the first that cannot be
    // written; the calls after it are not tried and print the failure line all the same. Returns
    // how many were written: the first ones. A log may write them together.
    virtual qsizetype insertCalls(const QList<LoggedCall>& calls)
    {
        for (const LoggedCall& call : calls)
            insertCall(call);
        return calls.size();
    }
    // Writes calls that waited, in this order, all or none, printing nothing: each printed its
    // line when it could not be written at first.
    virtual Outcome writeWaitingCalls(const QList<LoggedCall>& calls)
    {
        insertCalls(calls);
        return Outcome::success();
    }
    // Makes the log writable again where that is in its hands (a file or table that is gone is
    // made again), saying what it did in a line; true when it changed something.
    virtual bool repair() { return false; }
    // From any thread: from `deadline` on, no operation waits for a lock held elsewhere.
    virtual void limitWaitsTo(std::chrono::steady_clock::time_point deadline)
    {
        static_cast<void>(deadline);
    }
    // Nothing is asked of the log for a while: it lets go of its file (a file system can then
    // be unmounted or made read-only) until the next operation.
    virtual void releaseFile() {}
    // The newest calls, newest first, each as one line with its values in call-record order.
    virtual QStringList loadLatestCalls(int limit) = 0;
    // How many calls the log holds; 0 when it cannot be read.
    virtual int countCalls() = 0;
    virtual void clearLog() = 0;
    // The last failure to insert a call or clear the log since the last time it was taken, in
    // a few words; nothing when there was none.
    virtual std::optional<QString> takeFailure() { return std::nullopt; }
    // The file the log keeps its rows in; nothing for a log without one.
    virtual std::optional<QString> fileName() const { return std::nullopt; }
};
