// SPDX-License-Identifier: MIT
#pragma once

#include "common/textpattern.h"

#include <QString>
#include <QStringList>

// One call record as received, every member exactly as sent by the unit.
struct CallRecord
{
    QString line;
    QString io;
    QString se;
    QString duration;
    QString checksum;
    QString ringType;
    QString ringNumber;
    QString dateTime;
    QString number;
    QString name;
    QString unitNumber;

    // From the ten groups of the call-record pattern, in group order.
    static CallRecord fromGroups(const QStringList& groups, const QString& unitNumber);
};

// One line-status record as received.
struct DetailRecord
{
    QString line;
    QString status;
    QString dateTime;
    QString unitNumber;

    // From the three groups of the detail-record pattern, in group order.
    static DetailRecord fromGroups(const QStringList& groups, const QString& unitNumber);
};

// Shorter datagram texts cannot hold a unit number, let alone a record.
inline constexpr qsizetype minimumDatagramCharacters = 11;

// Length of a datagram text in characters, a CR LF pair counting as one character.
qsizetype characterCount(const QString& text);

// The unit number: characters 5 to 10 of the datagram text (counted as characterCount does),
// whatever they hold; shorter when the text ends before.
QString unitNumberOf(const QString& text);
