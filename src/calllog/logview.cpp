// SPDX-License-Identifier: MIT
// The log view of the window: one line per accepted record, newest at the bottom.
#include "calllog/calllog.h"
#include "window/viewcontroller.h"

using namespace Qt::StringLiterals;

namespace {
// How many logged calls the view shows again at start-up.
constexpr int startupLineCount = 25;
} // namespace

void ViewController::appendToLog(const QString& text)
{
    toolkit().appendToLogView(text + u"\r\n"_s);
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
