// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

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
};
