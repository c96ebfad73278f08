// SPDX-License-Identifier: MIT
#include "recordingtoolkit.h"

// Keeps the state of a window's controls in memory, so that code driving the toolkit can be
// checked without a display. Each on/off property is a set of controls: membership is the state,
// and setting it twice changes nothing. Log marks are stored by line index, with a second map from
// key to index so that a line can be marked again later. Timers only collect in a list, and their
// actions run when fireTimers() or fireTimer() is called.
void RecordingToolkit::setOn(Control control, bool on)
{
    if (on)
        m_on.insert(control);
    else
        m_on.remove(control);
}

// The set holds the exceptions, so a control never touched counts as enabled.
void RecordingToolkit::setEnabled(Control control, bool enabled)
{
    if (enabled)
        m_disabled.remove(control);
    else
        m_disabled.insert(control);
}

void RecordingToolkit::setHidden(Control control, bool hidden)
{
    if (hidden)
        m_hidden.insert(control);
    else
        m_hidden.remove(control);
}

void RecordingToolkit::setWarning(Control control, bool warning)
{
    if (warning)
        m_warnings.insert(control);
    else
        m_warnings.remove(control);
}

// Marks and keys refer to line indexes, which mean nothing once the text is gone.
void RecordingToolkit::clearLogView()
{
    logView.clear();
    m_logMarks.clear();
    m_keyedLines.clear();
}

void RecordingToolkit::markLastLogLine(const QString& key, const LogLineMark& mark)
{
    // Counted on from where it was counted last, so that a long log costs no more per line.
    if (logView.size() < m_countedLength)
        m_countedLength = m_countedLines = 0;
    // Only the characters added since the last call are searched. With "a\r\nb\r\n" the count is 2
    // and the last line has index 1; text not yet ended by CR LF is not counted as a line.
    m_countedLines += QStringView(logView).sliced(m_countedLength).count(u"\r\n");
    m_countedLength = logView.size();
    const qsizetype last = m_countedLines - 1;
    if (last < 0)
        return;
    // Replaces an earlier mark on the line. A key used again moves to the newer line, while the
    // older line keeps its mark.
    m_logMarks.insert(last, mark);
    if (!key.isEmpty())
        m_keyedLines.insert(key, last);
}

// Does nothing for a key that was never recorded or was dropped by clearLogView().
void RecordingToolkit::markLogLine(const QString& key, const LogLineMark& mark)
{
    if (const auto line = m_keyedLines.constFind(key); line != m_keyedLines.constEnd())
        m_logMarks.insert(*line, mark);
}

std::optional<LogLineMark> RecordingToolkit::logMark(qsizetype line) const
{
    const auto found = m_logMarks.constFind(line);
    if (found == m_logMarks.constEnd())
        return std::nullopt;
    return *found;
}

void RecordingToolkit::selectPage(int index)
{
    currentPage = index;
    pagesSelected.append(index);
}

void RecordingToolkit::showAlert(const QString& message, const QString& informative)
{
    // The field's text is copied now, because it may change after the alert.
    alerts.append({message, informative, m_texts.value(Control::tbSuppliedUrl)});
}

void RecordingToolkit::startTimer(std::chrono::milliseconds interval, TimerKind kind,
                                  std::function<void()> action)
{
    timers.append({interval, kind, std::move(action)});
}

std::optional<TextColor> RecordingToolkit::textColor(Control control) const
{
    const auto found = m_colors.constFind(control);
    if (found == m_colors.constEnd())
        return std::nullopt;
    return *found;
}

void RecordingToolkit::fireTimers()
{
    // Index loop: an action may start further timers.
    for (qsizetype i = 0; i < timers.size(); ++i) {
        if (timers[i].kind == TimerKind::OneShot) {
            if (timers[i].fired)
                continue;
            // Set before the action runs, so that an action which fires timers itself does not run
            // this one again. Fired entries stay in the list, which keeps the indexes valid.
            timers[i].fired = true;
        }
        auto action = timers[i].action;
        action();
    }
}

// The index must lie within `timers`. The reference is not used after the action starts, since the
// list may have moved by then.
void RecordingToolkit::fireTimer(qsizetype index)
{
    Timer& timer = timers[index];
    if (timer.kind == TimerKind::OneShot) {
        if (timer.fired)
            return;
        timer.fired = true;
    }
    // A copy: the action may start further timers and so move the list's elements.
    auto action = timer.action;
    action();
}

// Flags print as 1 or 0, and a colour as "255,0,0" or "none" if never set. Controls follow the
// order of allControls, so two snapshots compare line by line; the page comes last.
QStringList RecordingToolkit::snapshot() const
{
    QStringList lines;
    for (const Control control : allControls) {
        const std::optional<TextColor> color = textColor(control);
        lines.append(QStringLiteral("%1 text=%2 on=%3 enabled=%4 hidden=%5 color=%6 warning=%7")
                         .arg(controlName(control), text(control))
                         .arg(isOn(control))
                         .arg(isEnabled(control))
                         .arg(isHidden(control))
                         .arg(color ? QStringLiteral("%1,%2,%3")
                                          .arg(color->red)
                                          .arg(color->green)
                                          .arg(color->blue)
                                    : QStringLiteral("none"))
                         .arg(isWarning(control)));
    }
    lines.append(QStringLiteral("page=%1").arg(currentPage));
    return lines;
}
