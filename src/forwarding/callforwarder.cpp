// SPDX-License-Identifier: MIT
#include "forwarding/callforwarder.h"

#include "forwarding/forwardingurl.h"

// Turns a call into a request and hands it to delivery, or has it recorded as not forwarded when
// its template is empty or has no "?". First sends go through forward; repeats, from the retry
// scheduler or from a resender, meet in sendAgain. Delivery and scheduler need each other, so the
// scheduler reaches delivery through callbacks and delivery gets the scheduler's address once both
// are built.
CallForwarder::CallForwarder(DeliveryLedger* ledger)
    : m_delivery(ledger),
      m_retries(
          ledger, [this](DeliveryRequest request) { sendAgain(std::move(request)); },
          [this] {
              // Requests waiting in memory and parked ones count against the same maximum.
              return HttpDelivery::maxWaitingInMemory - m_delivery.waitingInMemory() -
                     m_delivery.parkedCount();
          })
{
    m_delivery.setRetries(&m_retries);
}

Forwarding CallForwarder::forward(const QString& urlTemplate, const ForwardedCall& call,
                                  const ForwardingOptions& options)
{
    if (std::optional<TemplateProblem> problem = queryProblem(urlTemplate)) {
        // A call is kept for a resend, unless it would not be forwarded anyway; a test is not.
        QString key;
        if (!call.record.isEmpty() && !refusedByChoice(call, options.ignoreChannelExceeds))
            key = m_delivery.notForwarded(call, options.authenticated,
                                          problem->describe(options.urlSource));
        return {false, problem, key};
    }
    const std::optional<QUrl> url = forwardingUrl(urlTemplate, call, options.ignoreChannelExceeds);
    // The template has passed queryProblem by now, so only a call refused by choice ends here.
    if (!url)
        return {};
    const QString key = options.authenticated ? m_delivery.sendAuthenticated(*url, options.user,
                                                                             options.password, call)
                                              : m_delivery.sendPlain(*url, call);
    std::optional<TemplateProblem> problem;
    if (const QString why = unusableUrlReason(*url); !why.isEmpty())
        problem = TemplateProblem{TemplateProblem::Kind::UnusableUrl, why};
    return {true, problem, key};
}

void CallForwarder::sendAgain(DeliveryRequest request)
{
    // An entry that already has its URL skips the building and goes out with it unchanged.
    if (request.url.isEmpty() && request.forwarded) {
        if (const std::optional<TemplateProblem> problem = queryProblem(request.urlTemplate)) {
            m_delivery.stillNotForwarded(request, problem->describe(request.urlSource));
            return;
        }
        // The user asked for this call: a choice that refuses calls does not hold it back.
        request.url =
            forwardingUrl(request.urlTemplate, *request.forwarded, false).value_or(QUrl());
        request.urlBuiltNow = true;
    }
    m_delivery.sendAgain(std::move(request));
}

std::unique_ptr<Resender> CallForwarder::resender()
{
    auto resender = std::make_unique<Resender>(
        [this](DeliveryRequest request) { sendAgain(std::move(request)); }, m_retries);
    // With the resender as receiver, the connection ends when the caller destroys it. Its callback
    // holds this forwarder, which must outlive it.
    QObject::connect(&m_delivery, &HttpDelivery::recorded, resender.get(), &Resender::recorded);
    return resender;
}
