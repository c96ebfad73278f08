#include "intake/unitdatagram.h"

#include "common/calleridunit.h"
#include "common/textpattern.h"
#include "intake/records.h"

namespace {
constexpr qsizetype numberWidth = 15;
} // namespace

QByteArray unitDatagram(const QByteArray& unitNumber, const QByteArray& serialNumber,
                        const QByteArray& record)
{
    return "^^<U>" + unitNumber + "<S>" + serialNumber + "$" + record + "\r\n";
}

QByteArray callRecordText(const CallRecordFields& fields)
{
    return fields.line + ' ' + fields.io + ' ' + fields.se + ' ' + fields.duration + ' ' +
           fields.checksum + ' ' + fields.ringType + fields.ringNumber + ' ' + fields.dateTime +
           ' ' + fields.number.leftJustified(numberWidth, ' ') + fields.name;
}

QByteArray lineStatusRecordText(const QByteArray& line, const QByteArray& status,
                                const QByteArray& dateTime)
{
    return line + ' ' + status + QByteArray(13, ' ') + dateTime;
}

Recognition recognise(const QByteArray& datagram)
{
    static const TextPattern callRecord(callRecordPatternText);
    static const TextPattern lineStatusRecord(detailRecordPatternText);
    const QString text = QString::fromLatin1(datagram);
    if (characterCount(text) < minimumDatagramCharacters)
        return {};
    for (const auto& [pattern, kind] :
         {std::pair{&callRecord, Recognition::Kind::CallRecord},
          std::pair{&lineStatusRecord, Recognition::Kind::LineStatusRecord}}) {
        const QString record = pattern->firstMatch(text);
        if (!record.isEmpty())
            return {kind, text.indexOf(record)};
    }
    return {};
}
