// SPDX-License-Identifier: MIT
#pragma once

#include "intake/records.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What a datagram of the caller-ID unit holds: its text (every byte one character, as units
// put binary unit and serial numbers into the header), the unit number, and the call record
// in it or else the line-status record. Recognised once, the same way for the relay, the
// installer's simulator and the fuzz targets.
struct RecognisedDatagram
{
    QString text;
    QString unitNumber;
    std::optional<CallRecord> call;
    std::optional<DetailRecord> detail;
    // The record as matched, and where it starts in the text: the characters before are the
    // header. Empty and -1 when the datagram holds neither record.
    QString recordText;
    qsizetype recordStart = -1;

    bool holdsRecord() const { return call || detail; }
};

RecognisedDatagram recogniseDatagram(const QByteArray& bytes);
