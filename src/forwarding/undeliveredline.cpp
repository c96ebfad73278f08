// SPDX-License-Identifier: MIT
#include "forwarding/undeliveredline.h"

#include <utility>

using namespace Qt::StringLiterals;

QString undeliveredLine(const QString& call, const QString& reason)
{
    return u"%1 not delivered: %2"_s.arg(call, reason);
}

QString callName(const ForwardedCall& call)
{
    // Only a line-status record has a status and no call type; a call record's status is "n/a".
    const bool lineStatus = call.io.isEmpty() && !call.status.isEmpty();
    const QString kind = call.record.isEmpty() ? u"Test send"_s
                         : lineStatus          ? u"Line status %1"_s.arg(call.status.simplified())
                                               : u"Call"_s;
    QString name = kind;
    // The unit pads numbers and names with blanks; the line shows them folded.
    for (const auto& [label, value] : {std::pair{u" on line "_s, call.line.simplified()},
                                       std::pair{u" from "_s, call.phone.simplified()},
                                       std::pair{u" at "_s, call.time.simplified()}})
        if (!value.isEmpty())
            name.append(label).append(value);
    return name;
}

QString callName(const DeliveryRequest& request)
{
    return request.call.isEmpty() && request.forwarded ? callName(*request.forwarded)
                                                       : request.call;
}

QString parkedCallName()
{
    return u"Call waiting in the delivery ledger"_s;
}
