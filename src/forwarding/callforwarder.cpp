// SPDX-License-Identifier: MIT
#include "forwarding/callforwarder.h"

#include "forwarding/forwardingurl.h"

CallForwarder::CallForwarder(DeliveryLedger* ledger)
    : m_delivery(ledger),
      m_retries(
          ledger, [this](DeliveryRequest request) { m_delivery.sendAgain(std::move(request)); },
          [this] {
              return HttpDelivery::maxWaitingInMemory - m_delivery.waitingInMemory() -
                     m_delivery.parkedCount();
          })
{
    m_delivery.setRetries(&m_retries);
}

Forwarding CallForwarder::forward(const QString& urlTemplate, const ForwardedCall& call,
                                  const ForwardingOptions& options)
{
    if (std::optional<TemplateProblem> problem = queryProblem(urlTemplate))
        return {false, problem};
    const std::optional<QUrl> url = forwardingUrl(urlTemplate, call, options.ignoreChannelExceeds);
    if (!url)
        return {};
    if (options.authenticated)
        m_delivery.sendAuthenticated(*url, options.user, options.password, call);
    else
        m_delivery.sendPlain(*url, call);
    std::optional<TemplateProblem> problem;
    if (const QString why = unusableUrlReason(*url); !why.isEmpty())
        problem = TemplateProblem{TemplateProblem::Kind::UnusableUrl, why};
    return {true, problem};
}

std::unique_ptr<Resender> CallForwarder::resender()
{
    auto resender = std::make_unique<Resender>(
        [this](DeliveryRequest request) { m_delivery.sendAgain(std::move(request)); }, m_retries);
    QObject::connect(&m_delivery, &HttpDelivery::recorded, resender.get(), &Resender::recorded);
    return resender;
}
