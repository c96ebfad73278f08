#include "forwarding/callforwarder.h"

#include "forwarding/forwardingurl.h"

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
