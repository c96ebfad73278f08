// SPDX-License-Identifier: MIT
#include "intake/recognition.h"

#include "common/calleridunit.h"
#include "common/textpattern.h"

// Turns a datagram's bytes into text, then looks for a unit number and at most one record, trying
// the call pattern before the line-status one. A text that is too short comes back without either.
RecognisedDatagram recogniseDatagram(const QByteArray& bytes)
{
    // Static, so the patterns are built on the first call only.
    static const TextPattern callRecord(callRecordPatternText);
    static const TextPattern detailRecord(detailRecordPatternText);

    RecognisedDatagram datagram;
    // Latin-1 maps every byte to one character, so binary header bytes cannot make the decoding
    // fail or shift positions.
    datagram.text = QString::fromLatin1(bytes);
    if (characterCount(datagram.text) < minimumDatagramCharacters)
        return datagram;
    datagram.unitNumber = unitNumberOf(datagram.text);
    // A text that holds a call record is handled as one, whatever else it holds.
    if (const std::optional<TextPattern::Match> found = callRecord.match(datagram.text)) {
        datagram.call = CallRecord::fromGroups(found->groups, datagram.unitNumber);
        datagram.recordText = found->text;
        datagram.recordStart = found->start;
    } else if (const std::optional<TextPattern::Match> found = detailRecord.match(datagram.text)) {
        datagram.detail = DetailRecord::fromGroups(found->groups, datagram.unitNumber);
        datagram.recordText = found->text;
        datagram.recordStart = found->start;
    }
    return datagram;
}
