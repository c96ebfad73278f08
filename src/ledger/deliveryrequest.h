// SPDX-License-Identifier: MIT
#pragma once

#include "common/forwardedcall.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

// A request handed over for delivery, or handed over again: what it takes to send it, and what
// its attempts so far were.
struct DeliveryRequest
{
    // Its entry in the ledger, and its Idempotency-Key; empty without a ledger.
    QString key;
    QUrl url;
    bool authenticated = false;
    // The value of the Authorization field of an authenticated request.
    QByteArray authorization;
    // On the delivery's steady clock: its deadline counts from here, for each attempt anew.
    std::chrono::milliseconds handedOverAt{0};
    // Times it was sent before.
    int attempts = 0;
    // When the call was handed over first; retries end retry_for_minutes after it.
    QDateTime created{};
    // An attempt that fails for a reason that may pass is tried again (see RetryScheduler).
    bool retried = false;
    // Carries "Idempotency-Key: <key>", so that the service can drop a repeat.
    bool sendsKey = false;
    // What the line after the plain request's failure line calls it (see undeliveredLine);
    // where empty, the call of `forwarded`, named only when a failure needs it.
    QString call = {};
    std::shared_ptr<const ForwardedCall> forwarded = {};
    // For a call no request was built for when it came (`url` empty): the URL template in use
    // now, which its URL is built from with the values of `forwarded`, and what the user calls
    // that template's source.
    QString urlTemplate = {};
    QString urlSource = {};
    // Its URL was built for this attempt: the ledger takes it as the entry's URL.
    bool urlBuiltNow = false;
};
