#pragma once

#include "common/forwardedcall.h"
#include "forwarding/httpdelivery.h"
#include "forwarding/retryscheduler.h"

#include <QString>

// How calls are forwarded: the choices of the window at the moment a call is forwarded.
struct ForwardingOptions
{
    // Calls whose phone holds "xx" (the unit's line exceeded its channels) are not forwarded.
    bool ignoreChannelExceeds = false;
    // HTTP Basic authentication with these credentials.
    bool authenticated = false;
    QString user;
    QString password;
};

// Forwards calls: puts a call's values into a URL template and sends the request, without
// waiting for its answer.
class CallForwarder
{
public:
    // With a ledger, every call sent gets an entry there (see HttpDelivery), and calls may be
    // tried again (see RetryScheduler).
    explicit CallForwarder(DeliveryLedger* ledger = nullptr);
    // Virtual so that the datagram fuzz target can run the record dispatcher without sending.
    virtual ~CallForwarder() = default;

    // Sends `call` through `urlTemplate`; false when the call is refused and nothing is sent.
    virtual bool forward(const QString& urlTemplate, const ForwardedCall& call,
                         const ForwardingOptions& options);

    HttpDelivery& delivery() { return m_delivery; }
    RetryScheduler& retries() { return m_retries; }

private:
    HttpDelivery m_delivery;
    RetryScheduler m_retries;
};
