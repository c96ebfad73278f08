// SPDX-License-Identifier: MIT
// The log view of the window: one line per accepted record, newest at the bottom.
#include "calllog/calllog.h"
#include "common/sentence.h"
#include "forwarding/callforwarder.h"
#include "ledger/deliveryentry.h"
#include "window/viewcontroller.h"

using namespace Qt::StringLiterals;

namespace {
// How many logged calls the view shows again at start-up.
constexpr int startupLineCount = 25;

const QString awaitingAnswer = u"Sent to the service; no answer yet."_s;

// What a line says of its call once its delivery has this outcome.
LogLineMark deliveryMark(const DeliveryOutcome& outcome)
{
    switch (outcome.state) {
    case DeliveryState::Delivered:
        return {u"Delivered: the service answered with status %1."_s.arg(
                    outcome.lastStatus.value_or(0)),
                false};
    case DeliveryState::Pending:
        if (outcome.retryAt.isValid())
            return {u"Not delivered yet: %1 Tried again at %2."_s.arg(
                        asSentence(outcome.lastError),
                        outcome.retryAt.toLocalTime().toString(u"HH:mm:ss"_s)),
                    true};
        return {awaitingAnswer, false};
    case DeliveryState::NotForwarded:
        return {u"Not forwarded: "_s + asSentence(outcome.lastError), true};
    case DeliveryState::Failed:
    case DeliveryState::GivenUp:
    case DeliveryState::Interrupted:
        break;
    }
    return {u"Not delivered: "_s + asSentence(outcome.lastError), true};
}

} // namespace

void ViewController::appendToLog(const QString& text)
{
    toolkit().appendToLogView(text + u"\r\n"_s);
}

void ViewController::appendCallToLog(const QString& text, const Forwarding* forwarding)
{
    appendToLog(text);
    if (!forwarding)
        return;
    LogLineMark mark;
    if (forwarding->sent)
        mark = {awaitingAnswer, false};
    else if (forwarding->problem)
        mark = {u"Not forwarded: "_s + asSentence(forwarding->problem->describe(urlSourceInUse())),
                true};
    else
        // By the user's choice.
        mark = {u"Not forwarded: calls whose number holds \"xx\" are ignored."_s, false};
    toolkit().markLastLogLine(forwarding->key, mark);
}

void ViewController::markLoggedCall(const QString& key, const DeliveryOutcome& outcome)
{
    toolkit().markLogLine(key, deliveryMark(outcome));
}

void ViewController::fillLogFromDatabase()
{
    // The list comes newest first; the newest belongs at the bottom.
    const QStringList lines = m_parts.callLog.loadLatestCalls(startupLineCount);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        appendToLog(*line);
}

int ViewController::loggedCallCount()
{
    return m_parts.callLog.countCalls();
}

void ViewController::btnClearLog_click()
{
    m_parts.callLog.clearLog();
    // Emptied even when the rows could not be deleted: the console says so.
    toolkit().clearLogView();
}
