#include "intake/recorddispatcher.h"

#include "calllog/calllog.h"
#include "common/calleridunit.h"
#include "intake/records.h"

using namespace Qt::StringLiterals;

namespace {
const QString callRecordStatus = u"n/a"_s;
} // namespace

RecordDispatcher::RecordDispatcher(CallLog& callLog, CallForwarder& forwarder, ReadRules readRules,
                                   ShowRecord showRecord)
    : m_callLog(callLog), m_forwarder(forwarder), m_readRules(std::move(readRules)),
      m_showRecord(std::move(showRecord)), m_callRecordPattern(callRecordPatternText),
      m_detailRecordPattern(detailRecordPatternText)
{
}

bool RecordDispatcher::isNew(const QString& text)
{
    if (m_duplicates.isDuplicate(text))
        return false;
    m_duplicates.remember(text);
    return true;
}

void RecordDispatcher::handleDatagram(const QByteArray& bytes)
{
    // Units put binary unit and serial numbers into the header: every byte is one character.
    const QString text = QString::fromLatin1(bytes);
    if (characterCount(text) < minimumDatagramCharacters)
        return;
    const QString unitNumber = unitNumberOf(text);

    const QStringList callGroups = m_callRecordPattern.captureGroups(text);
    if (!callGroups.isEmpty()) {
        if (!isNew(text))
            return;
        const CallRecord call = CallRecord::fromGroups(callGroups, unitNumber);
        m_callLog.insertCall({call.dateTime, call.line, call.io, call.se, call.duration,
                              call.checksum, call.ringType, call.number, call.name});
        const DispatchRules rules = m_readRules();
        // The basic unit's end records are logged but not forwarded.
        if (!(rules.basicUnit && call.se != u"S"))
            m_forwarder.forward(rules.urlTemplate,
                                {call.line, call.dateTime, call.number, call.name, call.io, call.se,
                                 callRecordStatus, call.duration, call.ringNumber, call.ringType,
                                 call.unitNumber},
                                rules.forwarding);
        m_showRecord(m_callRecordPattern.firstMatch(text));
    }

    const QStringList detailGroups = m_detailRecordPattern.captureGroups(text);
    // A text handled as a call record above was remembered, so it always stops here.
    if (detailGroups.isEmpty() || !isNew(text))
        return;
    const DispatchRules rules = m_readRules();
    if (!rules.statusParameterNamed && !rules.basicUnit)
        return;
    const DetailRecord detail = DetailRecord::fromGroups(detailGroups, unitNumber);
    // A line-status record has no values for the other fields: they stay empty.
    LoggedCall logged;
    logged.dateTime = detail.dateTime;
    logged.line = detail.line;
    logged.indicator = detail.status;
    m_callLog.insertCall(logged);
    ForwardedCall forwarded;
    forwarded.line = detail.line;
    forwarded.time = detail.dateTime;
    forwarded.status = detail.status;
    forwarded.unitNumber = detail.unitNumber;
    m_forwarder.forward(rules.urlTemplate, forwarded, rules.forwarding);
    m_showRecord(m_detailRecordPattern.firstMatch(text));
}
