// SPDX-License-Identifier: MIT
#include "forwarding/callforwarder.h"
#include "forwarding/forwardingurl.h"
#include "window/relaystatus.h"
#include "window/viewcontroller.h"

#include <QUrl>

using namespace Qt::StringLiterals;

// Feeds the window's controls into forwarding: a record's values go to the forwarder with the
// options as the controls stand at that moment. One radio button picks both the template and the
// name its problems are told under, so the two must keep choosing alike. The warnings are worked
// out from the same controls.
void ViewController::forwardCall(const QString& urlTemplate, const QString& line,
                                 const QString& time, const QString& phone, const QString& name,
                                 const QString& io, const QString& se, const QString& status,
                                 const QString& duration, const QString& ringNumber,
                                 const QString& ringType, const QString& unitNumber)
{
    // The values are matched by position and all are strings, so a swapped pair would still
    // compile.
    m_parts.forwarder.forward(
        urlTemplate,
        {line, time, phone, name, io, se, status, duration, ringNumber, ringType, unitNumber},
        forwardingOptions());
}

ForwardingOptions ViewController::forwardingOptions() const
{
    return {rbIgnoreChannelExceeds.isOn(), ckbUseAuth.isOn(), tbUserName.text(), tbPassword.text(),
            urlSourceInUse()};
}

QString ViewController::urlTemplateInUse() const
{
    return rbPastedUrl.isOn() ? tbSuppliedUrl.text() : lbGeneratedUrl.text();
}

QString ViewController::urlSourceInUse() const
{
    return rbPastedUrl.isOn() ? u"supplied URL"_s : u"custom URL"_s;
}

void ViewController::showCredentialsWarning()
{
    // Whether the next record would be forwarded is said at once, before a call is lost; once
    // it would, the warning of the last record goes too.
    const std::optional<TemplateProblem> problem = templateProblem(urlTemplateInUse());
    m_parts.status.cannotForward(problem ? problem->describe(urlSourceInUse()) : QString());
    if (!problem)
        m_parts.status.notForwarding({});
    const QUrl url(urlTemplateInUse().section(u'?', 0, 0));
    m_parts.status.credentialsInTheClear(
        ckbUseAuth.isOn() && url.scheme().compare(u"http", Qt::CaseInsensitive) == 0 ? url.host()
                                                                                     : QString());
}
