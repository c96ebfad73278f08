// SPDX-License-Identifier: MIT
#pragma once

#include "window/colors.h"
#include "window/controls.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// How the call of a line of the log view fared: in words, for whoever asks (a tip, a screen
// reader), and in the warning colour where it warns. The line's text stays as it is.
struct LogLineMark
{
    QString description;
    bool warning = false;

    friend bool operator==(const LogLineMark&, const LogLineMark&) = default;
};

// The operations the logic needs from the window and the desktop. The Qt Widgets window
// implements it; tests use a recording substitute, so no window is needed to run the core.
class Toolkit
{
public:
    virtual ~Toolkit() = default;

    // Text of a field, label or combo box.
    virtual QString text(Control control) const = 0;
    virtual void setText(Control control, const QString& text) = 0;

    // On/off state of a radio button or check box.
    virtual bool isOn(Control control) const = 0;
    virtual void setOn(Control control, bool on) = 0;

    virtual void setEnabled(Control control, bool enabled) = 0;
    virtual void setHidden(Control control, bool hidden) = 0;
    virtual void setTextColor(Control control, TextColor color) = 0;
    // Shows a label's text in the window's warning colour, readable on its background, or
    // again in its normal colour.
    virtual void setWarning(Control control, bool warning) = 0;

    // Shows the page of the tab view at this index (0 supplied URL, 1 custom URL). The window
    // reports a change of page to the controller once it listens to the tab view.
    virtual void selectPage(int index) = 0;

    // From now on, user edits of this builder field, or page changes of the tab view,
    // reach the controller.
    virtual void listenForEvents(Control control) = 0;

    // Log view: append text at the end and scroll to it; empty the whole view.
    virtual void appendToLogView(const QString& text) = 0;
    virtual void clearLogView() = 0;
    // Marks the line appended last with how its call fared; `key`, unless empty, names the
    // call's delivery, by which markLogLine finds the line again.
    virtual void markLastLogLine(const QString& key, const LogLineMark& mark) = 0;
    // Marks anew the line that markLastLogLine gave `key`, while the view still shows it;
    // nothing otherwise.
    virtual void markLogLine(const QString& key, const LogLineMark& mark) = 0;

    // A modal informational alert; returns once the user has dismissed it.
    virtual void showAlert(const QString& message, const QString& informative) = 0;

    // Plain text of the system clipboard's first item; nothing when it holds no text.
    virtual std::optional<QString> clipboardText() const = 0;
    // Replaces the clipboard's whole content with this plain text.
    virtual void setClipboardText(const QString& text) = 0;

    enum class TimerKind { OneShot, Repeating };
    // Calls `action` on the main thread after `interval`, once or for ever.
    virtual void startTimer(std::chrono::milliseconds interval, TimerKind kind,
                            std::function<void()> action) = 0;
};

// Turns the first radio of `pair` on and the second off when `firstOn`, else the other way
// round, in one step: the logic, not the toolkit, keeps each pair exclusive.
void setRadioPair(Toolkit& toolkit, RadioPair pair, bool firstOn);
