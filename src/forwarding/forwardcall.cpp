#include "forwarding/callforwarder.h"
#include "window/viewcontroller.h"

void ViewController::forwardCall(const QString& urlTemplate, const QString& line,
                                 const QString& time, const QString& phone, const QString& name,
                                 const QString& io, const QString& se, const QString& status,
                                 const QString& duration, const QString& ringNumber,
                                 const QString& ringType, const QString& unitNumber)
{
    m_parts.forwarder.forward(
        urlTemplate,
        {line, time, phone, name, io, se, status, duration, ringNumber, ringType, unitNumber},
        forwardingOptions());
}

ForwardingOptions ViewController::forwardingOptions() const
{
    return {rbIgnoreChannelExceeds.isOn(), ckbUseAuth.isOn(), tbUserName.text(), tbPassword.text()};
}
