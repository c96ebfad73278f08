#include "forwarding/forwardingurl.h"
#include "forwarding/httpdelivery.h"
#include "window/viewcontroller.h"

HttpDelivery& ViewController::httpDelivery()
{
    if (!_httpDelivery)
        _httpDelivery = new HttpDelivery(this);
    return *_httpDelivery;
}

void ViewController::forwardCall(const QString& urlTemplate, const QString& line,
                                 const QString& time, const QString& phone, const QString& name,
                                 const QString& io, const QString& se, const QString& status,
                                 const QString& duration, const QString& ringNumber,
                                 const QString& ringType, const QString& unitNumber)
{
    const ForwardedCall call{line,   time,     phone,      name,     io,        se,
                             status, duration, ringNumber, ringType, unitNumber};
    const std::optional<QUrl> url = forwardingUrl(urlTemplate, call, rbIgnoreChannelExceeds.isOn());
    if (!url)
        return;
    if (ckbUseAuth.isOn())
        httpDelivery().sendAuthenticated(*url, tbUserName.text(), tbPassword.text());
    else
        httpDelivery().sendPlain(*url);
}
