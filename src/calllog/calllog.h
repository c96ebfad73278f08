#pragma once

#include "calllog/loggedcall.h"

#include <QList>
#include <QStringList>

#include <optional>

// Where accepted records are kept. Every outcome is one line on standard output; nothing here
// throws or talks to the window.
class CallLog
{
public:
    virtual ~CallLog() = default;

    // Creates the log's file with its table when there is none yet; true only then.
    virtual bool createDatabase() = 0;
    virtual void insertCall(const LoggedCall& call) = 0;
    // Inserts the calls in this order, with the same lines as for each call on its own; a log
    // may write them together.
    virtual void insertCalls(const QList<LoggedCall>& calls)
    {
        for (const LoggedCall& call : calls)
            insertCall(call);
    }
    // The newest calls, newest first, each as one line with its values in call-record order.
    virtual QStringList loadLatestCalls(int limit) = 0;
    // How many calls the log holds; 0 when it cannot be read.
    virtual int countCalls() = 0;
    virtual void clearLog() = 0;
    // The last failure to insert a call or clear the log since the last time it was taken, in
    // a few words; nothing when there was none.
    virtual std::optional<QString> takeFailure() { return std::nullopt; }
};
