// SPDX-License-Identifier: MIT
#include "intake/recorddispatcher.h"

#include "calllog/calllog.h"
#include "common/rowlines.h"
#include "intake/recognition.h"

using namespace Qt::StringLiterals;

namespace {
// Takes a datagram from recognition through duplicate suppression to the call log, the forwarder
// and the log view. Call records and line-status records take separate branches, and the rules
// read for the datagram decide which of them are forwarded or dropped. A record is logged before
// it is forwarded, because the forwarded call carries the row number that insert() returns.
const QString callRecordStatus = u"n/a"_s;
} // namespace

RecordDispatcher::RecordDispatcher(CallLog& callLog, CallForwarder& forwarder, ReadRules readRules,
                                   ShowRecord showRecord)
    : m_callLog(callLog), m_forwarder(forwarder), m_readRules(std::move(readRules)),
      m_showRecord(std::move(showRecord))
{
}

bool RecordDispatcher::isNew(const QString& text)
{
    return m_duplicates.rememberIfNew(text);
}

quint64 RecordDispatcher::insert(const LoggedCall& call)
{
    m_callLog.insertCall(call);
    // Without row lines set, every call gets the same noRow value.
    return m_rowLines ? m_rowLines->rowHandedIn() : RowLines::noRow;
}

Forwarding RecordDispatcher::forward(const DispatchRules& rules, const ForwardedCall& call)
{
    const Forwarding forwarding = m_forwarder.forward(rules.urlTemplate, call, rules.forwarding);
    if (m_forwardingReport)
        m_forwardingReport(forwarding, rules.urlSource);
    return forwarding;
}

void RecordDispatcher::handleDatagram(const QByteArray& bytes)
{
    const RecognisedDatagram datagram = recogniseDatagram(bytes);
    // isNew() comes last because it also remembers the text: datagrams without a record take no
    // room in the table. The whole text is compared, header included.
    if (!datagram.holdsRecord() || !isNew(datagram.text))
        return;
    const DispatchRules rules = m_readRules();
    if (const std::optional<CallRecord>& call = datagram.call) {
        const quint64 row = insert({call->dateTime, call->line, call->io, call->se, call->duration,
                                    call->checksum, call->ringType, call->number, call->name});
        // The basic unit's end records are logged but not forwarded.
        std::optional<Forwarding> forwarding;
        // With the basic unit, a record whose se is "E" is logged and shown but not forwarded,
        // while "S" is; without the basic unit both are.
        if (!(rules.basicUnit && call->se != u"S"))
            forwarding =
                forward(rules, {call->line, call->dateTime, call->number, call->name, call->io,
                                call->se, callRecordStatus, call->duration, call->ringNumber,
                                call->ringType, call->unitNumber, datagram.recordText, row});
        m_showRecord(datagram.recordText, forwarding ? &*forwarding : nullptr);
        return;
    }
    // Such a record is neither logged nor shown, yet its text has already been remembered as
    // handled.
    if (!rules.statusParameterNamed && !rules.basicUnit)
        return;
    // Set here, since the datagram holds a record and the call branch has returned.
    const DetailRecord& detail = *datagram.detail;
    // A line-status record has no values for the other fields: they stay empty.
    LoggedCall logged;
    logged.dateTime = detail.dateTime;
    logged.line = detail.line;
    logged.indicator = detail.status;
    const quint64 row = insert(logged);
    ForwardedCall forwarded;
    forwarded.line = detail.line;
    forwarded.time = detail.dateTime;
    forwarded.status = detail.status;
    forwarded.unitNumber = detail.unitNumber;
    forwarded.record = datagram.recordText;
    forwarded.row = row;
    const Forwarding forwarding = forward(rules, forwarded);
    m_showRecord(datagram.recordText, &forwarding);
}
