/*
 * Builds the window from its Designer layout, wraps it in a toolkit and, once attached, passes
 * field edits and page changes to the controller.
 */
#include "window/widgets/mainwindow.h"

#include "ui_mainwindow.h"
#include "window/viewcontroller.h"

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::MainWindow>())
{
    m_ui->setupUi(this);
    m_toolkit = std::make_unique<WidgetsToolkit>(*this, *m_ui->tabView);
}

MainWindow::~MainWindow() = default;

void MainWindow::attach(ViewController& controller)
{
    m_controller = &controller;
    // The receivers read `m_controller` when an event arrives.
    m_toolkit->setEventReceivers(
        [this](Control field) { m_controller->controlTextDidChange(field); },
        [this](Control item) { m_controller->tabViewDidSelectTabViewItem(item); });
    connectActions();
}
