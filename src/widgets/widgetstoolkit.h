// SPDX-License-Identifier: MIT
#pragma once

#include "window/toolkit.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <array>

class LogLines;
class QLabel;
class QTabWidget;
class QWidget;

// The toolkit of the controller on the Qt Widgets window: each control is the widget of the
// window whose object name is the control's name.
class WidgetsToolkit : public Toolkit
{
public:
    // Finds the controls among the children of `window`, whose tab view is `tabView`.
    WidgetsToolkit(QWidget& window, QTabWidget& tabView);

    // Where user edits of the builder fields and page changes are reported, once the controller
    // listens to them.
    void setEventReceivers(std::function<void(Control field)> fieldEdited,
                           std::function<void(Control item)> pageSelected);
    // Told of every change of the text or the on state of a control, whether the user or the
    // logic made it.
    void setChangeReceiver(std::function<void(Control control)> changed)
    {
        m_changed = std::move(changed);
    }

    // Controls that the layout lacks or provides with the wrong kind of widget.
    QList<Control> missingControls() const;
    QWidget* widget(Control control) const;

    QString text(Control control) const override;
    void setText(Control control, const QString& text) override;
    bool isOn(Control control) const override;
    void setOn(Control control, bool on) override;
    void setEnabled(Control control, bool enabled) override;
    void setHidden(Control control, bool hidden) override;
    void setTextColor(Control control, TextColor color) override;
    void setWarning(Control control, bool warning) override;
    void selectPage(int index) override;
    void listenForEvents(Control control) override;
    void appendToLogView(const QString& text) override;
    void clearLogView() override;
    void markLastLogLine(const QString& key, const LogLineMark& mark) override;
    void markLogLine(const QString& key, const LogLineMark& mark) override;
    // The lines of the log view; nothing when the layout has none.
    LogLines* logLines() const { return m_logLines; }
    // The window's palette changed: the warnings take the colour that reads on it.
    void paletteChanged();
    void showAlert(const QString& message, const QString& informative) override;
    std::optional<QString> clipboardText() const override;
    void setClipboardText(const QString& text) override;
    void startTimer(std::chrono::milliseconds interval, TimerKind kind,
                    std::function<void()> action) override;

private:
    void reportChange(Control control);

    QWidget& m_window;
    QTabWidget& m_tabView;
    std::array<QWidget*, allControls.size()> m_widgets{};
    std::function<void(Control)> m_fieldEdited;
    std::function<void(Control)> m_pageSelected;
    std::function<void(Control)> m_changed;
    // The fields of labels hidden for now, which get their labels' mnemonics back when shown.
    QHash<QLabel*, QPointer<QWidget>> m_hiddenBuddies;
    LogLines* m_logLines = nullptr;
    // The controls given a colour by setWarning, and whether it is that of a warning.
    QHash<Control, bool> m_warnings;
};
