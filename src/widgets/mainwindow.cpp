#include "widgets/mainwindow.h"

#include "ui_mainwindow.h"
#include "window/relaystatus.h"
#include "window/viewcontroller.h"

#include <QFontDatabase>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {
// Dark enough to read on a light background, unlike the stale-URL colour.
const QString warningColour = u"#b3261e"_s;
} // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::MainWindow>())
{
    m_ui->setupUi(this);
    m_toolkit = std::make_unique<WidgetsToolkit>(*this, *m_ui->tabView);
    // Records are fixed-width texts: their columns line up.
    m_ui->stv_log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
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
    connect(&status, &RelayStatus::changed, this, [this, &status] { renderStatus(status); });
    renderStatus(status);
}

void MainWindow::renderStatus(const RelayStatus& status)
{
    QStringList lines;
    for (const RelayStatus::Line& line : status.lines()) {
        const QString text = line.text.toHtmlEscaped();
        lines.append(line.warning ? u"<span style=\"color:%1\">%2</span>"_s.arg(warningColour, text)
                                  : text);
    }
    m_ui->lbRelayStatus->setText(lines.join(u"<br>"_s));
}

QString MainWindow::statusText() const
{
    QTextDocument document;
    document.setHtml(m_ui->lbRelayStatus->text());
    return document.toPlainText();
}
