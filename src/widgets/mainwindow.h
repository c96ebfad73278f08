#pragma once

#include "widgets/aboutbox.h"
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
    // Shows `status` in the status area below the log, as it changes; a failing delivery also
    // marks the window's title.
    void showStatus(const RelayStatus& status);
    // The status area's text as shown.
    QString statusText() const;
    // What the About box shows.
    void setStoragePaths(const StoragePaths& paths) { m_paths = paths; }

    // Shows the window, also when it was hidden or minimized, in front of the others.
    void bringToFront();

    // The user's choice to keep relaying with the window closed.
    bool keepsRunningWhenClosed() const;
    void setKeepsRunningWhenClosed(bool keep);
    // Explains the choice where the desktop offers no way back to a closed window.
    void explainKeepRunning(const QString& explanation);

    // The window's title without the mark of a failing delivery.
    static QString baseTitle();
    // The mark that starts the title while deliveries fail.
    static QString failureMark();

Q_SIGNALS:
    void keepRunningChanged(bool keep);

protected:
    void changeEvent(QEvent* event) override;

private:
    void connectActions();
    void renderStatus();
    void announceStatus(bool failingChanged);
    void confirmClearLog();
    void fitTabViewToPage(int index);

    std::unique_ptr<Ui::MainWindow> m_ui;
    std::unique_ptr<WidgetsToolkit> m_toolkit;
    ViewController* m_controller = nullptr;
    const RelayStatus* m_status = nullptr;
    bool m_showsFailure = false;
    StoragePaths m_paths;
};
