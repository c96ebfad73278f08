#include "forwarding/callforwarder.h"
#include "window/relaystatus.h"
#include "window/viewcontroller.h"

#include <QUrl>

void ViewController::forwardCall(const QString& urlTemplate, const QString& line,
                                 const QString& time, const QString& phone, const QString& name,
                                 const QString& io, const QString& se, const QString& status,
                                 const QString& duration, const QString& ringNumber,
                                 const QString& ringType, const QString& unitNumber)
{
    m_parts.forwarder.forward(
        urlTemplate,
        {line, time, phone, name, io, se, status, duration, ringNumber, ringType, unitNumber},
        forwardingOptions(urlTemplate));
}

ForwardingOptions ViewController::forwardingOptions(const QString& urlTemplate)
{
    const ForwardingOptions options{rbIgnoreChannelExceeds.isOn(), ckbUseAuth.isOn(),
                                    tbUserName.text(), tbPassword.text()};
    const QUrl url(urlTemplate.section(u'?', 0, 0));
    m_parts.status.credentialsInTheClear(
        options.authenticated && url.scheme().compare(u"http", Qt::CaseInsensitive) == 0
            ? url.host()
            : QString());
    return options;
}
