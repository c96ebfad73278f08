// SPDX-License-Identifier: MIT
#pragma once

#include "widgets/aboutbox.h"
#include "widgets/widgetstoolkit.h"

#include <QAction>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

namespace Ui {
class MainWindow;
}
class CallForwarder;
class DeliveryLedger;
class HelpDialog;
class QPushButton;
class QSpinBox;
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
    // Shows `status` in the status area below the log, as it changes (at most ten times a
    // second, the last state always); calls at risk also mark the window's title at once.
    void showStatus(const RelayStatus& status);
    // The status area's text, as the status stands.
    QString statusText() const;
    // While the status area counts calls not delivered, "Resend…" lists them from `ledger` and
    // sends the chosen ones again through `forwarder`.
    void offerResend(DeliveryLedger& ledger, CallForwarder& forwarder);
    QPushButton& resendButton() { return *m_resend; }

    // For how many minutes after a call a failed delivery is tried again; 0 never.
    int retryForMinutes() const;
    void setRetryForMinutes(int minutes);
    QSpinBox& retryForBox() { return *m_retryFor; }
    // What the About box shows.
    void setStoragePaths(const StoragePaths& paths) { m_paths = paths; }

    // Shows the window, also when it was hidden or minimized, in front of the others.
    void bringToFront();

    // The user's choice to keep relaying with the window closed.
    bool keepsRunningWhenClosed() const;
    void setKeepsRunningWhenClosed(bool keep);
    // Explains the choice, as the desktop lets the user back to a closed window.
    void explainKeepRunning(const QString& explanation);
    // Whether the user has answered, at a first close, whether closing keeps the relay running.
    bool closeQuestionAnswered() const { return m_closeQuestionAnswered; }
    void setCloseQuestionAnswered(bool answered) { m_closeQuestionAnswered = answered; }

    // Quit (Ctrl+Q): ends the application as closing the window does when that ends it.
    QAction& quitAction() { return m_quit; }
    // Shows the help (F1), or brings it to the front.
    void showHelp();

    // The window's title without the mark of a failing delivery.
    static QString baseTitle();
    // The mark that starts the title while deliveries fail.
    static QString failureMark();

Q_SIGNALS:
    // The status area and what screen readers are told of it were written anew.
    void statusShown();
    void keepRunningChanged(bool keep);
    // The user changed the time failed deliveries are tried again for.
    void retryForChanged(int minutes);

protected:
    void changeEvent(QEvent* event) override;

private:
    void connectActions();
    void statusChanged();
    void showTitleAndResend();
    void renderStatus();
    void fitStatusArea();
    void announceStatus(bool failingChanged);
    void confirmClearLog();
    void fitTabViewToPage(int index);
    void addRetryAndResendControls();
    void showResendDialog();
    void addCommands();
    void keepTheTabChainInViewOrder();

    std::unique_ptr<Ui::MainWindow> m_ui;
    std::unique_ptr<WidgetsToolkit> m_toolkit;
    ViewController* m_controller = nullptr;
    const RelayStatus* m_status = nullptr;
    // A flood of records changes the status hundreds of times a second, and each writing of
    // the status area lays out its rich text again and tells screen readers: it is written at
    // most once per statusInterval, and a change within it is written when the interval ends.
    static constexpr std::chrono::milliseconds statusInterval{100};
    QElapsedTimer m_statusWritten;
    QTimer m_statusDue;
    bool m_announcedFailure = false;
    int m_statusMinimumHeight = 0;
    StoragePaths m_paths;
    QSpinBox* m_retryFor = nullptr;
    QPushButton* m_resend = nullptr;
    DeliveryLedger* m_ledger = nullptr;
    CallForwarder* m_forwarder = nullptr;
    bool m_closeQuestionAnswered = false;
    QAction m_quit;
    QAction m_help;
    QPointer<HelpDialog> m_helpDialog;
};
