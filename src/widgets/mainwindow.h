#pragma once

#include "widgets/widgetstoolkit.h"

#include <QWidget>

#include <memory>

namespace Ui {
class MainWindow;
}
class RelayStatus;
class ViewController;

// The one window of the application, from its Designer layout. Its toolkit gives the
// controller the window's controls by their layout names.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    WidgetsToolkit& toolkit() { return *m_toolkit; }
    const WidgetsToolkit& toolkit() const { return *m_toolkit; }

    // Sends the window's actions and events to `controller`.
    void attach(ViewController& controller);
    // Shows `status` in the status area below the log, as it changes.
    void showStatus(const RelayStatus& status);
    // The status area's text as shown.
    QString statusText() const;

private:
    void connectActions();
    void renderStatus(const RelayStatus& status);

    std::unique_ptr<Ui::MainWindow> m_ui;
    std::unique_ptr<WidgetsToolkit> m_toolkit;
    ViewController* m_controller = nullptr;
};
