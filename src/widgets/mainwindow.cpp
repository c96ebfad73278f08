// SPDX-License-Identifier: MIT
#include "widgets/mainwindow.h"

#include "common/callcount.h"
#include "ledger/retryscheduler.h"
#include "ui_mainwindow.h"
#include "widgets/accessibleroles.h"
#include "widgets/fixedpitchfont.h"
#include "widgets/helpdialog.h"
#include "widgets/loglines.h"
#include "widgets/resenddialog.h"
#include "widgets/warningcolour.h"
#include "window/relaystatus.h"
#include "window/viewcontroller.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>

#include <algorithm>

using namespace Qt::StringLiterals;

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::MainWindow>()), m_quit(u"&Quit"_s),
      m_help(u"&Help"_s)
{
    announceControlsByTheirRoles();
    m_ui->setupUi(this);
    // A forwarding option of both pages, in the tab bar's row, which has room to spare: the
    // window still fits a small screen at larger fonts.
    m_ui->sourceRow->removeWidget(m_ui->rbIgnoreChannelExceeds);
    m_ui->sourceRow->addStretch();
    m_ui->tabView->setCornerWidget(m_ui->rbIgnoreChannelExceeds, Qt::TopRightCorner);
    m_toolkit = std::make_unique<WidgetsToolkit>(*this, *m_ui->tabView);
    // Records are fixed-width texts: their columns line up.
    m_ui->stv_log->setFont(fixedPitchFont());
    // A first start shows what to do where the calls will be.
    if (LogLines* lines = m_toolkit->logLines())
        lines->setEmptyText(
            u"No calls yet. Set the URL above and test it; each call will show here. F1: help"_s);
    // The tab view is as tall as the page shown needs, so the log keeps the rest.
    connect(m_ui->tabView, &QTabWidget::currentChanged, this, &MainWindow::fitTabViewToPage);
    fitTabViewToPage(m_ui->tabView->currentIndex());
    m_statusMinimumHeight = m_ui->statusArea->minimumHeight();
    m_statusDue.setSingleShot(true);
    connect(&m_statusDue, &QTimer::timeout, this, &MainWindow::renderStatus);
    connect(m_ui->ckbKeepRunning, &QCheckBox::toggled, this, &MainWindow::keepRunningChanged);
    connect(m_ui->btnAbout, &QPushButton::clicked, this, [this] { showAboutBox(this, m_paths); });
    addRetryAndResendControls();
    keepTheTabChainInViewOrder();
    addCommands();
}

void MainWindow::addCommands()
{
    // Ends the application also when closing the window would keep it relaying; the end is
    // a quit's, so the settings are saved and the records drained as ever.
    m_quit.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(&m_quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    m_help.setShortcut(QKeySequence(Qt::Key_F1));
    connect(&m_help, &QAction::triggered, this, &MainWindow::showHelp);
    addAction(&m_quit);
    addAction(&m_help);
}

void MainWindow::showHelp()
{
    if (!m_helpDialog) {
        m_helpDialog = new HelpDialog(m_paths, this);
        m_helpDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_helpDialog->show();
    m_helpDialog->raise();
    m_helpDialog->activateWindow();
}

void MainWindow::keepTheTabChainInViewOrder()
{
    // The row of retries and resends, made after the window's layout, sits below "Clear log".
    setTabOrder(m_ui->btnClearLog, m_retryFor);
    setTabOrder(m_retryFor, m_resend);
}

namespace {

// The waits between attempts as the relay keeps them: "2, 5, 15, 30 and 60 seconds".
QString retryWaits()
{
    QStringList seconds;
    for (const std::chrono::seconds wait : RetryScheduler::waits)
        seconds.append(QString::number(wait.count()));
    const QString last = seconds.takeLast();
    return seconds.join(u", "_s) + u" and "_s + last + u" seconds"_s;
}

} // namespace

void MainWindow::addRetryAndResendControls()
{
    // Beside the choice of keeping on relaying: how the relay behaves, not what it sends.
    auto* label = new QLabel(u"Try &failed deliveries again for"_s, this);
    m_retryFor = new QSpinBox(this);
    m_retryFor->setRange(0, 24 * 60);
    m_retryFor->setSuffix(u" min"_s);
    // 0 is off: one attempt per call, as without this setting.
    m_retryFor->setSpecialValueText(u"never"_s);
    m_retryFor->setAccessibleName(u"Minutes to try failed deliveries again"_s);
    const QString explanation =
        u"When the service cannot be reached or answers \"not now\" (408, 425, 429, 5xx), the "
        u"call is tried again after %1, then every minute, until it is delivered or this many "
        u"minutes have passed since the call. A call delivered late still pops up on the "
        u"counter's screen, perhaps after the caller has hung up: keep this short when the "
        u"service only shows calls, longer when it keeps them. \"never\" sends each call once."_s
            .arg(retryWaits());
    m_retryFor->setToolTip(explanation);
    m_retryFor->setAccessibleDescription(explanation);
    label->setToolTip(explanation);
    label->setBuddy(m_retryFor);
    connect(m_retryFor, &QSpinBox::valueChanged, this, &MainWindow::retryForChanged);
    m_resend = new QPushButton(u"Rese&nd…"_s, this);
    m_resend->setToolTip(u"List the calls that were not delivered and send them again."_s);
    m_resend->hide();
    connect(m_resend, &QPushButton::clicked, this, &MainWindow::showResendDialog);
    // A row of their own below the log's, so the window still fits a small screen.
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_retryFor);
    row->addStretch();
    row->addWidget(m_resend);
    auto* column = qobject_cast<QBoxLayout*>(layout());
    column->insertLayout(column->indexOf(m_ui->logRow) + 1, row);
}

int MainWindow::retryForMinutes() const
{
    return m_retryFor->value();
}

void MainWindow::setRetryForMinutes(int minutes)
{
    const QSignalBlocker quiet(m_retryFor);
    m_retryFor->setValue(minutes);
}

void MainWindow::offerResend(DeliveryLedger& ledger, CallForwarder& forwarder)
{
    m_ledger = &ledger;
    m_forwarder = &forwarder;
    renderStatus();
}

void MainWindow::showResendDialog()
{
    if (!m_ledger)
        return;
    auto* dialog = new ResendDialog(*m_ledger, *m_forwarder, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

MainWindow::~MainWindow() = default;

void MainWindow::attach(ViewController& controller)
{
    m_controller = &controller;
    m_toolkit->setEventReceivers(
        [this](Control field) { m_controller->controlTextDidChange(field); },
        [this](Control item) { m_controller->tabViewDidSelectTabViewItem(item); });
    connectActions();
}

void MainWindow::showStatus(const RelayStatus& status)
{
    m_status = &status;
    connect(&status, &RelayStatus::changed, this, &MainWindow::statusChanged);
    renderStatus();
}

void MainWindow::statusChanged()
{
    const auto since = std::chrono::milliseconds(
        m_statusWritten.isValid() ? m_statusWritten.elapsed() : statusInterval.count());
    if (!m_statusDue.isActive() && since >= statusInterval) {
        renderStatus(); // the title and Resend with it
        return;
    }
    showTitleAndResend();
    if (!m_statusDue.isActive())
        m_statusDue.start(statusInterval - since);
}

void MainWindow::showTitleAndResend()
{
    // Both cost next to nothing, and say at once what matters most.
    m_resend->setVisible(m_ledger && m_status->notDeliveredCount() > 0);
    setWindowTitle(m_status->callsAtRisk() ? failureMark() + baseTitle() : baseTitle());
}

QString MainWindow::baseTitle()
{
    return u"cidrelay"_s;
}

QString MainWindow::failureMark()
{
    return u"⚠ "_s;
}

void MainWindow::renderStatus()
{
    if (!m_status)
        return;
    m_statusDue.stop();
    m_statusWritten.start();
    showTitleAndResend();
    // The window's palette: a new one reaches the window before its children.
    const QString warning = warningColour(palette()).name();
    QStringList lines;
    for (const RelayStatus::Line& line : m_status->lines()) {
        const QString text = line.text.toHtmlEscaped();
        lines.append(line.warning ? u"<span style=\"color:%1\">%2</span>"_s.arg(warning, text)
                                  : text);
    }
    m_ui->lbRelayStatus->setText(lines.join(u"<br>"_s));
    fitStatusArea();
    const bool failing = m_status->callsAtRisk();
    const bool failingChanged = failing != m_announcedFailure;
    m_announcedFailure = failing;
    announceStatus(failingChanged);
    Q_EMIT statusShown();
}

void MainWindow::fitStatusArea()
{
    // A scroll area keeps the size hint its first text gave it; the status area grows with its
    // text instead, up to a few lines, so they show whole while the window still fits small
    // screens (past that, the area scrolls).
    constexpr int mostLinesShown = 7;
    QScrollArea* area = m_ui->statusArea;
    QLabel* text = m_ui->lbRelayStatus;
    const int most = mostLinesShown * text->fontMetrics().lineSpacing();
    const int wanted = text->heightForWidth(area->viewport()->width()) + 2 * area->frameWidth();
    area->setMinimumHeight(std::max(m_statusMinimumHeight, std::min(wanted, most)));
}

void MainWindow::announceStatus(bool failingChanged)
{
    // Screen readers learn of every change of the status area, and are alerted when
    // deliveries start or stop failing.
    QLabel* area = m_ui->lbRelayStatus;
    area->setAccessibleDescription(statusText());
    QAccessibleEvent changed(area, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    if (failingChanged) {
        QAccessibleEvent alert(area, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

QString MainWindow::statusText() const
{
    if (!m_status)
        return {};
    QStringList lines;
    for (const RelayStatus::Line& line : m_status->lines())
        lines.append(line.text);
    return lines.join(u'\n');
}

void MainWindow::changeEvent(QEvent* event)
{
    // A new palette (a dark desktop theme) gets a warning colour that reads on it.
    if (event->type() == QEvent::PaletteChange) {
        renderStatus();
        m_toolkit->paletteChanged();
    }
    QWidget::changeEvent(event);
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

bool MainWindow::keepsRunningWhenClosed() const
{
    return m_ui->ckbKeepRunning->isChecked();
}

void MainWindow::setKeepsRunningWhenClosed(bool keep)
{
    m_ui->ckbKeepRunning->setChecked(keep);
}

void MainWindow::explainKeepRunning(const QString& explanation)
{
    m_ui->ckbKeepRunning->setToolTip(explanation);
    m_ui->ckbKeepRunning->setAccessibleDescription(explanation);
}

void MainWindow::confirmClearLog()
{
    const int calls = m_controller->loggedCallCount();
    QMessageBox question(
        QMessageBox::Warning, baseTitle(),
        u"Delete all %1 from the call log? This cannot be undone."_s.arg(callCount(calls)),
        QMessageBox::NoButton, this);
    QPushButton* remove = question.addButton(u"&Delete"_s, QMessageBox::DestructiveRole);
    QPushButton* cancel = question.addButton(QMessageBox::Cancel);
    question.setDefaultButton(cancel);
    question.setEscapeButton(cancel);
    question.exec();
    if (question.clickedButton() == remove)
        m_controller->btnClearLog_click();
}

void MainWindow::fitTabViewToPage(int index)
{
    // A tab view asks for the height of its tallest page; a page out of sight asks for none.
    for (int page = 0; page < m_ui->tabView->count(); ++page) {
        for (QScrollArea* scroll : m_ui->tabView->widget(page)->findChildren<QScrollArea*>(
                 QString(), Qt::FindDirectChildrenOnly))
            scroll->setMaximumHeight(page == index ? QWIDGETSIZE_MAX : 0);
    }
    m_ui->tabView->updateGeometry();
}
