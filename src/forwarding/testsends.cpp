#include "forwarding/callforwarder.h"
#include "forwarding/samplecall.h"
#include "window/viewcontroller.h"

namespace {
const QString idle = QStringLiteral("idle");
constexpr std::chrono::milliseconds labelResetDelay{3000};
} // namespace

void ViewController::btnCopyBuiltURL_Click()
{
    m_toolkit.setClipboardText(lbGeneratedUrl.text());
}

void ViewController::btnTestSuppliedUrl_Click()
{
    setRadioPair(m_toolkit, urlSourceRadios, true);
    lbTestedSupplied.setText(QStringLiteral("Sent to Supplied URL"));
    m_parts.forwarder.forward(tbSuppliedUrl.text(), sampleCall, forwardingOptions());
    m_toolkit.startTimer(labelResetDelay, Toolkit::TimerKind::OneShot,
                         [this] { resetTestedLable(); });
}

void ViewController::btnTestBuiltUrl_Click()
{
    setRadioPair(m_toolkit, urlSourceRadios, false);
    lbTested.setText(QStringLiteral("Sent to Built URL"));
    m_parts.forwarder.forward(lbGeneratedUrl.text(), sampleCall, forwardingOptions());
    m_toolkit.startTimer(labelResetDelay, Toolkit::TimerKind::OneShot,
                         [this] { resetTestedLable(); });
}

void ViewController::resetTestedLable()
{
    lbTested.setText(idle);
    lbTestedSupplied.setText(idle);
}
