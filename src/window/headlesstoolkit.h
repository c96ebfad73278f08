// SPDX-License-Identifier: MIT
#pragma once

#include "window/toolkit.h"

#include <QHash>
#include <QObject>
#include <QSet>

// The toolkit of a relay without a window: the controls are values in memory that the
// configuration is loaded into and the dispatch reads. What only a window shows (colours,
// enabled states, the log view, pages) goes nowhere.
class HeadlessToolkit : public Toolkit
{
public:
    QString text(Control control) const override { return m_texts.value(control); }
    void setText(Control control, const QString& text) override { m_texts[control] = text; }
    bool isOn(Control control) const override { return m_on.contains(control); }
    void setOn(Control control, bool on) override;
    void setEnabled(Control, bool) override {}
    void setHidden(Control, bool) override {}
    void setTextColor(Control, TextColor) override {}
    void setWarning(Control, bool) override {}
    void selectPage(int) override {}
    void listenForEvents(Control) override {}
    void appendToLogView(const QString&) override {}
    void clearLogView() override {}
    void markLastLogLine(const QString&, const LogLineMark&) override {}
    void markLogLine(const QString&, const LogLineMark&) override {}
    // No one is there to dismiss it: standard output gets it.
    void showAlert(const QString& message, const QString& informative) override;
    std::optional<QString> clipboardText() const override { return std::nullopt; }
    void setClipboardText(const QString&) override {}
    void startTimer(std::chrono::milliseconds interval, TimerKind kind,
                    std::function<void()> action) override;

private:
    QHash<Control, QString> m_texts;
    QSet<Control> m_on;
    QObject m_timers;
};
