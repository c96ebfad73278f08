// SPDX-License-Identifier: MIT
#pragma once

#include "forwarding/callforwarder.h"
#include "intake/duplicatetable.h"

#include <QByteArray>
#include <QString>

#include <functional>

class CallLog;
struct LoggedCall;
class RowLines;

// What the dispatch of a record reads from the configuration at that moment.
struct DispatchRules
{
    // The URL template of the source in use, passed on unchanged, also when empty.
    QString urlTemplate;
    // The basic unit is selected: its end records are not forwarded, its line-status records
    // always are.
    bool basicUnit = false;
    // The custom URL has a parameter for the line status: with the deluxe unit, line-status
    // records are handled only then.
    bool statusParameterNamed = false;
    ForwardingOptions forwarding;
    // What the user calls that source ("custom URL"), for saying why records are not forwarded.
    QString urlSource = {};
};

// Handles each datagram of the caller-ID unit: recognises a call record or a line-status
// record, drops repeats, stores the record in the call log, forwards it and shows it.
class RecordDispatcher
{
public:
    using ReadRules = std::function<DispatchRules()>;
    // Shows the text of a handled record as one line of the log view, with what became of its
    // forwarding; nothing when it was not handed to the forwarder.
    using ShowRecord = std::function<void(const QString& recordText, const Forwarding* forwarding)>;
    // What became of forwarding a record through the template of `urlSource`.
    using ForwardingReport =
        std::function<void(const Forwarding& forwarding, const QString& urlSource)>;

    RecordDispatcher(CallLog& callLog, CallForwarder& forwarder, ReadRules readRules,
                     ShowRecord showRecord);

    void handleDatagram(const QByteArray& bytes);
    // Told of every record handed to the forwarder.
    void setForwardingReport(ForwardingReport report) { m_forwardingReport = std::move(report); }
    // Numbers each row handed to the call log, so that the lines of its request follow the
    // row's line.
    void setRowLines(RowLines* rowLines) { m_rowLines = rowLines; }

    // Texts handled in the last few seconds.
    DuplicateTable& duplicates() { return m_duplicates; }

private:
    // Whether `text` is handled now: false for a repeat; otherwise it is remembered.
    bool isNew(const QString& text);
    // Hands `call` to the call log; returns the number of its row.
    quint64 insert(const LoggedCall& call);
    Forwarding forward(const DispatchRules& rules, const ForwardedCall& call);

    CallLog& m_callLog;
    CallForwarder& m_forwarder;
    ReadRules m_readRules;
    ShowRecord m_showRecord;
    ForwardingReport m_forwardingReport;
    RowLines* m_rowLines = nullptr;
    DuplicateTable m_duplicates;
};
