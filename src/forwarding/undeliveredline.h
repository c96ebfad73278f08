// SPDX-License-Identifier: MIT
#pragma once

#include "common/forwardedcall.h"
#include "ledger/deliveryrequest.h"

#include <QString>

// The line that follows the failure line of a plain request, which says nothing more: which
// call was not delivered and why, so that the journal tells one failure from another.
// "Call on line 01 from 555-0100 at 01/01 12:00 PM not delivered: Connection refused"
QString undeliveredLine(const QString& call, const QString& reason);

// What the line calls `call`: its kind (a call, a line-status record with its status, or a test
// send), line, number and time: "Call on line 01 from 555-0100 at 01/01 12:00 PM".
QString callName(const ForwardedCall& call);
// What it calls the call of `request`.
QString callName(const DeliveryRequest& request);
// What it calls a call that waited in the ledger and was never read back from it.
QString parkedCallName();
