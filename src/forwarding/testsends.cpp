// SPDX-License-Identifier: MIT
#include "common/sentence.h"
#include "forwarding/callforwarder.h"
#include "forwarding/samplecall.h"
#include "ledger/deliveryentry.h"
#include "window/relaystatus.h"
#include "window/viewcontroller.h"

using namespace Qt::StringLiterals;

namespace {
const QString idle = QStringLiteral("idle");
constexpr std::chrono::milliseconds labelResetDelay{3000};

// What the label beside a test's button says of its outcome: the status of the answer, or why
// there was none; whether that warns.
std::pair<QString, bool> testOutcome(const DeliveryOutcome& outcome)
{
    const bool delivered = outcome.state == DeliveryState::Delivered;
    if (outcome.lastStatus)
        return {u"Status %1: %2."_s.arg(*outcome.lastStatus)
                    .arg(delivered ? u"delivered"_s : u"not delivered"_s),
                !delivered};
    return {u"Failed: "_s + asSentence(outcome.lastError), true};
}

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
    const QString source = supplied ? QStringLiteral("supplied URL") : QStringLiteral("built URL");
    m_parts.status.note(testNote(forwarding, source), true);
    // The outcome comes beside the button: at once when nothing was sent, else with the answer
    // to this test (not to an earlier one still under way).
    const Control outcome = supplied ? Control::lbTestOutcomeSupplied : Control::lbTestOutcome;
    (supplied ? m_suppliedTestAwaited : m_builtTestAwaited) = forwarding.key;
    if (!forwarding.sent && forwarding.problem) {
        m_toolkit.setText(outcome,
                          u"Not sent: "_s + asSentence(forwarding.problem->describe(source)));
        m_toolkit.setWarning(outcome, true);
    } else {
        m_toolkit.setText(outcome,
                          forwarding.key.isEmpty() ? QString() : u"Waiting for the answer…"_s);
        m_toolkit.setWarning(outcome, false);
    }
    m_toolkit.startTimer(labelResetDelay, Toolkit::TimerKind::OneShot,
                         [this] { resetTestedLable(); });
}

void ViewController::showTestOutcome(const QString& key, const DeliveryOutcome& outcome)
{
    if (key.isEmpty())
        return;
    for (const auto& [awaited, label] :
         {std::pair{&m_suppliedTestAwaited, Control::lbTestOutcomeSupplied},
          std::pair{&m_builtTestAwaited, Control::lbTestOutcome}}) {
        if (*awaited != key)
            continue;
        awaited->clear();
        const auto [text, warns] = testOutcome(outcome);
        m_toolkit.setText(label, text);
        m_toolkit.setWarning(label, warns);
    }
}

void ViewController::resetTestedLable()
{
    lbTested.setText(idle);
    lbTestedSupplied.setText(idle);
}
