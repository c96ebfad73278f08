// SPDX-License-Identifier: MIT
#pragma once

#include "common/forwardedcall.h"
#include "forwarding/forwardingurl.h"
#include "forwarding/httpdelivery.h"
#include "ledger/resender.h"
#include "ledger/retryscheduler.h"

#include <QString>

#include <memory>
#include <optional>

// How calls are forwarded: the choices of the window at the moment a call is forwarded.
struct ForwardingOptions
{
    // Calls whose phone holds "xx" (the unit's line exceeded its channels) are not forwarded.
    bool ignoreChannelExceeds = false;
    // HTTP Basic authentication with these credentials.
    bool authenticated = false;
    QString user;
    QString password;
    // What the user calls the template's source ("supplied URL"), for saying why a call was not
    // forwarded.
    QString urlSource = QStringLiteral("URL template");
};

// What became of a call handed to the forwarder.
struct Forwarding
{
    // A request was handed to delivery.
    bool sent = false;
    // Why the template gives no request that can be sent; nothing when it gives one, or when
    // the call was refused by choice (the phone's "xx"). A request whose URL cannot be used is
    // still sent, and ends in its failure line.
    std::optional<TemplateProblem> problem;
    // The call's entry in the delivery ledger, under which its outcome is told (see
    // HttpDelivery::recorded): that of the request sent, or, for a call of a record that no
    // request could be built for, one that counts it as not forwarded. Empty without a ledger,
    // for a test send that was not sent, and for a call refused by choice.
    QString key = {};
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

    // Sends `call` through `urlTemplate`, unless the call is refused.
    virtual Forwarding forward(const QString& urlTemplate, const ForwardedCall& call,
                               const ForwardingOptions& options);

    HttpDelivery& delivery() { return m_delivery; }
    RetryScheduler& retries() { return m_retries; }
    // Sends calls of the ledger once more over this forwarder's delivery, at the user's request.
    std::unique_ptr<Resender> resender();
    // Sends a delivery of the ledger once more. A call no request was built for when it came is
    // built now from the template the request carries, or stays not forwarded.
    void sendAgain(DeliveryRequest request);

private:
    HttpDelivery m_delivery;
    RetryScheduler m_retries;
};
