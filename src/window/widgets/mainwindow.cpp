#include "window/widgets/mainwindow.h"

#include "ui_mainwindow.h"
#include "window/qttimers.h"
#include "window/viewcontroller.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>

namespace {

bool hasKind(QWidget* widget, ControlKind kind)
{
    switch (kind) {
    case ControlKind::Field:
        return qobject_cast<QLineEdit*>(widget);
    case ControlKind::Label:
        return qobject_cast<QLabel*>(widget);
    case ControlKind::Radio:
        return qobject_cast<QRadioButton*>(widget);
    case ControlKind::CheckBox:
        return qobject_cast<QCheckBox*>(widget);
    case ControlKind::Button:
        return qobject_cast<QPushButton*>(widget);
    case ControlKind::ComboBox:
        return qobject_cast<QComboBox*>(widget);
    case ControlKind::TabView:
        return qobject_cast<QTabWidget*>(widget);
    case ControlKind::TabItem:
        return widget && widget->parentWidget() &&
               qobject_cast<QTabWidget*>(widget->parentWidget()->parentWidget());
    case ControlKind::LogView:
        return qobject_cast<QPlainTextEdit*>(widget);
    }
    return false;
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::MainWindow>())
{
    m_ui->setupUi(this);
    for (const Control control : allControls) {
        auto* found = findChild<QWidget*>(controlName(control));
        if (hasKind(found, controlKind(control)))
            m_widgets[static_cast<size_t>(control)] = found;
    }
}

MainWindow::~MainWindow() = default;

QList<Control> MainWindow::missingControls() const
{
    QList<Control> missing;
    for (const Control control : allControls) {
        if (!widget(control))
            missing.append(control);
    }
    return missing;
}

QWidget* MainWindow::widget(Control control) const
{
    return m_widgets[static_cast<size_t>(control)];
}

QString MainWindow::text(Control control) const
{
    QWidget* target = widget(control);
    if (auto* field = qobject_cast<QLineEdit*>(target))
        return field->text();
    if (auto* label = qobject_cast<QLabel*>(target))
        return label->text();
    if (auto* combo = qobject_cast<QComboBox*>(target))
        return combo->currentText();
    return {};
}

void MainWindow::setText(Control control, const QString& text)
{
    QWidget* target = widget(control);
    if (auto* field = qobject_cast<QLineEdit*>(target))
        field->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(target))
        label->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(target))
        combo->setCurrentText(text);
}

bool MainWindow::isOn(Control control) const
{
    auto* button = qobject_cast<QAbstractButton*>(widget(control));
    return button && button->isChecked();
}

void MainWindow::setOn(Control control, bool on)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget(control)))
        button->setChecked(on);
}

void MainWindow::setEnabled(Control control, bool enabled)
{
    if (QWidget* target = widget(control))
        target->setEnabled(enabled);
}

void MainWindow::setHidden(Control control, bool hidden)
{
    if (QWidget* target = widget(control))
        target->setHidden(hidden);
}

void MainWindow::setTextColor(Control control, TextColor color)
{
    QWidget* target = widget(control);
    if (!target)
        return;
    const QColor qcolor =
        QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                         static_cast<float>(color.blue));
    QPalette palette = target->palette();
    palette.setColor(QPalette::Text, qcolor);
    palette.setColor(QPalette::WindowText, qcolor);
    target->setPalette(palette);
}

void MainWindow::selectPage(int index)
{
    m_ui->tabView->setCurrentIndex(index);
}

void MainWindow::listenForEvents(Control control)
{
    Q_ASSERT(m_controller);
    if (control == Control::tabView) {
        connect(m_ui->tabView, &QTabWidget::currentChanged, this, [this](int index) {
            QWidget* page = m_ui->tabView->widget(index);
            for (const Control item : {Control::tviSupplied, Control::tviCustom}) {
                if (page && page == widget(item))
                    m_controller->tabViewDidSelectTabViewItem(item);
            }
        });
        return;
    }
    // Only user edits count, not text the logic puts into the field.
    if (auto* field = qobject_cast<QLineEdit*>(widget(control))) {
        connect(field, &QLineEdit::textEdited, this,
                [this, control] { m_controller->controlTextDidChange(control); });
    }
}

void MainWindow::appendToLogView(const QString& text)
{
    QPlainTextEdit* log = m_ui->stv_log;
    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

void MainWindow::clearLogView()
{
    m_ui->stv_log->clear();
}

void MainWindow::showAlert(const QString& message, const QString& informative)
{
    QMessageBox box(QMessageBox::Information, windowTitle(), message, QMessageBox::Ok, this);
    box.setInformativeText(informative);
    box.exec();
}

std::optional<QString> MainWindow::clipboardText() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void MainWindow::setClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void MainWindow::startTimer(std::chrono::milliseconds interval, TimerKind kind,
                            std::function<void()> action)
{
    startQtTimer(this, interval, kind, std::move(action));
}

void MainWindow::attach(ViewController& controller)
{
    m_controller = &controller;
    connectActions();
}
