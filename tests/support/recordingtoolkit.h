// SPDX-License-Identifier: MIT
#pragma once

#include "window/toolkit.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

// Stands in for the window in tests: keeps every control's state, records alerts, the log
// view and the clipboard, and holds timers until the test fires them.
class RecordingToolkit : public Toolkit
{
public:
    struct Alert
    {
        QString message;
        QString informative;
        // Text of tbSuppliedUrl while the alert was shown.
        QString suppliedUrlWhileShown;
    };
    struct Timer
    {
        std::chrono::milliseconds interval;
        TimerKind kind;
        std::function<void()> action;
        bool fired = false;
    };

    QString text(Control control) const override { return m_texts.value(control); }
    void setText(Control control, const QString& text) override { m_texts[control] = text; }
    bool isOn(Control control) const override { return m_on.contains(control); }
    void setOn(Control control, bool on) override;
    void setEnabled(Control control, bool enabled) override;
    void setHidden(Control control, bool hidden) override;
    void setTextColor(Control control, TextColor color) override { m_colors[control] = color; }
    void setWarning(Control control, bool warning) override;
    void selectPage(int index) override;
    void listenForEvents(Control control) override { listening.append(control); }
    void appendToLogView(const QString& text) override { logView += text; }
    void clearLogView() override;
    void markLastLogLine(const QString& key, const LogLineMark& mark) override;
    void markLogLine(const QString& key, const LogLineMark& mark) override;
    void showAlert(const QString& message, const QString& informative) override;
    std::optional<QString> clipboardText() const override { return clipboard; }
    void setClipboardText(const QString& text) override { clipboard = text; }
    void startTimer(std::chrono::milliseconds interval, TimerKind kind,
                    std::function<void()> action) override;

    bool isEnabled(Control control) const { return !m_disabled.contains(control); }
    bool isHidden(Control control) const { return m_hidden.contains(control); }
    // The colour last set, or nothing when none was ever set.
    std::optional<TextColor> textColor(Control control) const;
    bool isWarning(Control control) const { return m_warnings.contains(control); }
    // The mark of the log view's line at `line` (from 0, each line ended by CR LF), or nothing
    // when it has none.
    std::optional<LogLineMark> logMark(qsizetype line) const;

    // Every control's text, state, enabled, hidden and colour, one line each: equal snapshots
    // mean that nothing visible changed.
    QStringList snapshot() const;

    // Fires every pending one-shot timer and every repeating timer once.
    void fireTimers();
    // Fires the timer at this index of `timers` once; a one-shot timer fires only once.
    void fireTimer(qsizetype index);

    int currentPage = 0;
    QList<int> pagesSelected;
    QList<Control> listening;
    QString logView;
    QList<Alert> alerts;
    std::optional<QString> clipboard;
    QList<Timer> timers;

private:
    QHash<Control, QString> m_texts;
    QSet<Control> m_on;
    QSet<Control> m_disabled;
    QSet<Control> m_hidden;
    QHash<Control, TextColor> m_colors;
    QSet<Control> m_warnings;
    QHash<qsizetype, LogLineMark> m_logMarks;
    // The lines marked under a key, by their index.
    QHash<QString, qsizetype> m_keyedLines;
    // How many lines the log view held in its first m_countedLength characters.
    qsizetype m_countedLength = 0;
    qsizetype m_countedLines = 0;
};
