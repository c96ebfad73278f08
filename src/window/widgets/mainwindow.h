#pragma once

#include "window/toolkit.h"

#include <QList>
#include <QWidget>

#include <array>
#include <memory>

namespace Ui {
class MainWindow;
}
class ViewController;

// The one window of the application, from its Designer layout, as the toolkit of the
// controller. Controls are found by their layout names.
class MainWindow : public QWidget, public Toolkit
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Sends the window's actions and events to `controller`.
    void attach(ViewController& controller);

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
    void selectPage(int index) override;
    void listenForEvents(Control control) override;
    void appendToLogView(const QString& text) override;
    void clearLogView() override;
    void showAlert(const QString& message, const QString& informative) override;
    std::optional<QString> clipboardText() const override;
    void setClipboardText(const QString& text) override;
    void startTimer(std::chrono::milliseconds interval, TimerKind kind,
                    std::function<void()> action) override;

private:
    void connectActions();

    std::unique_ptr<Ui::MainWindow> m_ui;
    std::array<QWidget*, allControls.size()> m_widgets{};
    ViewController* m_controller = nullptr;
};
