// SPDX-License-Identifier: MIT
#include "intake/unitdatagram.h"

namespace {
// Builds the bytes of simulated unit datagrams: a record text from one of the two record functions
// is passed to unitDatagram, which adds the header and the line end.
constexpr qsizetype numberWidth = 15;
} // namespace

QByteArray unitDatagram(const QByteArray& unitNumber, const QByteArray& serialNumber,
                        const QByteArray& record)
{
    return "^^<U>" + unitNumber + "<S>" + serialNumber + "$" + record + "\r\n";
}

QByteArray callRecordText(const CallRecordFields& fields)
{
    // The name follows the padded number directly: a ten-digit number gets five spaces. Padding
    // does not cut, so a number longer than 15 moves the name along.
    return fields.line + ' ' + fields.io + ' ' + fields.se + ' ' + fields.duration + ' ' +
           fields.checksum + ' ' + fields.ringType + fields.ringNumber + ' ' + fields.dateTime +
           ' ' + fields.number.leftJustified(numberWidth, ' ') + fields.name;
}

QByteArray lineStatusRecordText(const QByteArray& line, const QByteArray& status,
                                const QByteArray& dateTime)
{
    return line + ' ' + status + QByteArray(13, ' ') + dateTime;
}
