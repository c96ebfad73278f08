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

bool CallForwarder::forward(const QString& urlTemplate, const ForwardedCall& call,
                            const ForwardingOptions& options)
{
    const std::optional<QUrl> url = forwardingUrl(urlTemplate, call, options.ignoreChannelExceeds);
    if (!url)
        return false;
    if (options.authenticated)
        m_delivery.sendAuthenticated(*url, options.user, options.password, call.record);
    else
        m_delivery.sendPlain(*url, call.record);
    return true;
}
