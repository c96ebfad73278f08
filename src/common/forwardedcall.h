// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

// The values of one forwarded call, all text exactly as received.
struct ForwardedCall
{
    QString line;
    QString time;
    QString phone;
    QString name;
    QString io;
    QString se;
    QString status;
    QString duration;
    QString ringNumber;
    QString ringType;
    QString unitNumber;
    // The text of the record the call came in, as received; empty for a test send. (Initialized
    // here so that the lists of the eleven values above need not name it.)
    QString record = {};
    // The number of the record's row in the call log, whose line comes before the request's
    // (see RowLines); 0 for a call without one.
    quint64 row = 0;

    friend bool operator==(const ForwardedCall&, const ForwardedCall&) = default;
};

// The eleven values of `call` (not its record) as one compact JSON object, to be kept in a file
// and read back with forwardedCallFrom.
QString forwardedCallText(const ForwardedCall& call);
// The values kept by forwardedCallText; nothing when `text` is no such object. A value that
// is missing or not a text is read as empty.
std::optional<ForwardedCall> forwardedCallFrom(const QString& text);
