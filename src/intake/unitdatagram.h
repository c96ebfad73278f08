// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The datagrams of the caller-ID unit as it sends them, for the installer's simulator: a
// header ("^^<U>", six unit-number bytes, "<S>", six serial-number bytes, "$"), then one
// record and CR LF. The unit number stands at characters 5 to 10, where the relay takes it;
// real units put binary numbers there.
QByteArray unitDatagram(const QByteArray& unitNumber, const QByteArray& serialNumber,
                        const QByteArray& record);

struct CallRecordFields
{
    QByteArray line = "01";
    QByteArray io = "I";
    QByteArray se = "S";
    QByteArray duration = "0000";
    QByteArray checksum = "G";
    QByteArray ringType = "A";
    QByteArray ringNumber = "1";
    QByteArray dateTime; // "MM/dd hh:mm AM"
    QByteArray number;
    QByteArray name;
};
// A call record; the number is padded to its fixed width of 15 so the name stays the name.
QByteArray callRecordText(const CallRecordFields& fields);
// A line-status record: line, status letter, date and time to the second ("MM/dd hh:mm:ss").
QByteArray lineStatusRecordText(const QByteArray& line, const QByteArray& status,
                                const QByteArray& dateTime);
