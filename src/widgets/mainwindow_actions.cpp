// SPDX-License-Identifier: MIT
#include "widgets/mainwindow.h"

#include "ui_mainwindow.h"
#include "window/viewcontroller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

// Every button, radio and combo box of the window, connected to its action.
void MainWindow::connectActions()
{
    ViewController* controller = m_controller;
    // Call forwarding.
    connect(m_ui->btnGenerateUrl, &QPushButton::clicked, controller,
            &ViewController::btnGenerate_Click);
    connect(m_ui->btnCopyBuiltURL, &QPushButton::clicked, controller,
            &ViewController::btnCopyBuiltURL_Click);
    connect(m_ui->btnTestBuiltURL, &QPushButton::clicked, controller,
            &ViewController::btnTestBuiltUrl_Click);
    connect(m_ui->btnTestSuppliedURL, &QPushButton::clicked, controller,
            &ViewController::btnTestSuppliedUrl_Click);
    connect(m_ui->btnPaste, &QPushButton::clicked, controller, &ViewController::btnPaste_click);
    connect(m_ui->btnApplyCustNum, &QPushButton::clicked, controller,
            &ViewController::btnApplyCustNumber);

    // The credentials warning follows the controls it depends on, whoever changes them.
    connect(m_ui->ckbUseAuth, &QCheckBox::toggled, controller,
            &ViewController::showCredentialsWarning);
    connect(m_ui->rbPastedUrl, &QRadioButton::toggled, controller,
            &ViewController::showCredentialsWarning);
    connect(m_ui->tbSuppliedUrl, &QLineEdit::textChanged, controller,
            &ViewController::showCredentialsWarning);

    // Settings: an edited password is saved once the user leaves the field or stops typing.
    auto* typingPause = new QTimer(this);
    typingPause->setSingleShot(true);
    typingPause->setInterval(std::chrono::seconds(1));
    connect(m_ui->tbPassword, &QLineEdit::textEdited, typingPause, qOverload<>(&QTimer::start));
    connect(typingPause, &QTimer::timeout, controller, &ViewController::passwordEdited);
    connect(m_ui->tbPassword, &QLineEdit::editingFinished, controller, [this, typingPause] {
        typingPause->stop();
        m_controller->passwordEdited();
    });

    // Call log.
    // Clearing deletes every row for good: the user confirms it first.
    connect(m_ui->btnClearLog, &QPushButton::clicked, this, &MainWindow::confirmClearLog);

    // Control state rules.
    connect(m_ui->rbPastedUrl, &QRadioButton::clicked, controller, [this] {
        m_ui->rbPastedUrl->setChecked(true); // a click always turns a radio button on
        m_controller->rbPastedUrl_click();
    });
    connect(m_ui->rbCustomUrl, &QRadioButton::clicked, controller, [this] {
        m_ui->rbCustomUrl->setChecked(true);
        m_controller->rbCustomURL_click();
    });
    connect(m_ui->rbBasicUnit, &QRadioButton::clicked, controller, [this] {
        m_ui->rbBasicUnit->setChecked(true);
        m_controller->rbBasicUnit_click();
    });
    connect(m_ui->rbDeluxeUnit, &QRadioButton::clicked, controller, [this] {
        m_ui->rbDeluxeUnit->setChecked(true);
        m_controller->rbDeluxeUnit_click();
    });
    // User choices only: text put into the combo box by the logic sends no action. A choice
    // is an item picked from the list, or text typed into the box once the user presses
    // Return or leaves the box.
    connect(m_ui->cbApp, &QComboBox::textActivated, controller, &ViewController::cbApp_change);
    connect(m_ui->cbApp->lineEdit(), &QLineEdit::editingFinished, controller,
            &ViewController::cbApp_change);
}
