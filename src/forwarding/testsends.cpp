// SPDX-License-Identifier: MIT
#include "forwarding/callforwarder.h"
#include "forwarding/samplecall.h"
#include "window/relaystatus.h"
#include "window/viewcontroller.h"

namespace {
const QString idle = QStringLiteral("idle");
constexpr std::chrono::milliseconds labelResetDelay{3000};

// What the status area says of a test send: why nothing went out, or nothing. A URL that
// cannot be used is sent to its failure line, which the status area shows as the delivery's.
QString testNote(const Forwarding& forwarding, const QString& source)
{
    if (forwarding.sent || !forwarding.problem)
        return {};
    return QStringLiteral("Test not sent: %1.").arg(forwarding.problem->describe(source));
}

} // namespace

void ViewController::btnCopyBuiltURL_Click()
{
    m_toolkit.setClipboardText(lbGeneratedUrl.text());
}

void ViewController::btnTestSuppliedUrl_Click()
{
    sendTest(true);
}

void ViewController::btnTestBuiltUrl_Click()
{
    sendTest(false);
}

void ViewController::sendTest(bool supplied)
{
    setRadioPair(m_toolkit, urlSourceRadios, supplied);
    ControlRef& label = supplied ? lbTestedSupplied : lbTested;
    label.setText(supplied ? QStringLiteral("Sent to Supplied URL")
                           : QStringLiteral("Sent to Built URL"));
    const QString urlTemplate = supplied ? tbSuppliedUrl.text() : lbGeneratedUrl.text();
    const Forwarding forwarding =
        m_parts.forwarder.forward(urlTemplate, sampleCall, forwardingOptions());
    m_parts.status.note(testNote(forwarding, supplied ? QStringLiteral("supplied URL")
                                                      : QStringLiteral("built URL")),
                        true);
    m_toolkit.startTimer(labelResetDelay, Toolkit::TimerKind::OneShot,
                         [this] { resetTestedLable(); });
}

void ViewController::resetTestedLable()
{
    lbTested.setText(idle);
    lbTestedSupplied.setText(idle);
}
