#include "forwarding/samplecall.h"
#include "window/viewcontroller.h"

namespace {
const QString idle = QStringLiteral("idle");
constexpr std::chrono::milliseconds labelResetDelay{3000};

void forwardSampleCall(ViewController& controller, const QString& urlTemplate)
{
    const ForwardedCall& call = sampleCall;
    controller.forwardCall(urlTemplate, call.line, call.time, call.phone, call.name, call.io,
                           call.se, call.status, call.duration, call.ringNumber, call.ringType,
                           call.unitNumber);
}

} // namespace

void ViewController::btnCopyBuiltURL_Click()
{
    m_toolkit.setClipboardText(lbGeneratedUrl.text());
}

void ViewController::btnTestSuppliedUrl_Click()
{
    rbPastedUrl.setOn(true);
    rbCustomUrl.setOn(false);
    lbTestedSupplied.setText(QStringLiteral("Sent to Supplied URL"));
    forwardSampleCall(*this, tbSuppliedUrl.text());
    m_toolkit.startTimer(labelResetDelay, Toolkit::TimerKind::OneShot,
                         [this] { resetTestedLable(); });
}

void ViewController::btnTestBuiltUrl_Click()
{
    rbCustomUrl.setOn(true);
    rbPastedUrl.setOn(false);
    lbTested.setText(QStringLiteral("Sent to Built URL"));
    forwardSampleCall(*this, lbGeneratedUrl.text());
    m_toolkit.startTimer(labelResetDelay, Toolkit::TimerKind::OneShot,
                         [this] { resetTestedLable(); });
}

void ViewController::resetTestedLable()
{
    lbTested.setText(idle);
    lbTestedSupplied.setText(idle);
}
