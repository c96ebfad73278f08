#include "forwarding/callforwarder.h"

#include "forwarding/forwardingurl.h"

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
