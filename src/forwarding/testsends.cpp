#include "forwarding/callforwarder.h"
#include "forwarding/samplecall.h"
#include "window/relaystatus.h"
#include "window/viewcontroller.h"

namespace {
const QString idle = QStringLiteral("idle");
constexpr std::chrono::milliseconds labelResetDelay{3000};

// What the status area says of a test send: why nothing went out, or nothing.
QString testNote(bool sent, const QString& urlTemplate, const QString& source)
{
    if (sent)
        return {};
    if (urlTemplate.isEmpty())
        return QStringLiteral("Test not sent: the %1 URL is empty.").arg(source);
    return QStringLiteral("Test not sent: the %1 URL has no \"?\" before the values to fill in.")
        .arg(source);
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
    const bool sent = m_parts.forwarder.forward(urlTemplate, sampleCall, forwardingOptions());
    m_parts.status.note(testNote(sent, urlTemplate,
                                 supplied ? QStringLiteral("supplied") : QStringLiteral("built")),
                        true);
    m_toolkit.startTimer(labelResetDelay, Toolkit::TimerKind::OneShot,
                         [this] { resetTestedLable(); });
}

void ViewController::resetTestedLable()
{
    lbTested.setText(idle);
    lbTestedSupplied.setText(idle);
}
