// SPDX-License-Identifier: MIT
// The controller itself and its state-rule operations; its other operations are defined in
// the folders of their subsystems.
#include "window/viewcontroller.h"

// `previousReceived` refers to the same table as `m_parts.duplicates`, not to a copy.
ViewController::ViewController(Toolkit& toolkit, Parts parts, QObject* parent)
    : QObject(parent), m_toolkit(toolkit), m_parts(parts), previousReceived(parts.duplicates)
{
}

ViewController::~ViewController() = default;

void ViewController::applyUrlSource(bool supplied)
{
    m_rules.applyUrlSource(supplied);
}

void ViewController::applyUnitType(bool deluxe)
{
    m_rules.applyUnitType(deluxe);
}

// The rule is applied directly as well, because selecting a page reports back only once the window
// listens to the tab view. When it does report, the same rule runs twice with the same result.
void ViewController::rbPastedUrl_click()
{
    m_toolkit.selectPage(suppliedUrlPage);
    applyUrlSource(true);
}

void ViewController::rbCustomURL_click()
{
    m_toolkit.selectPage(customUrlPage);
    applyUrlSource(false);
}

void ViewController::rbBasicUnit_click()
{
    applyUnitType(false);
}

void ViewController::rbDeluxeUnit_click()
{
    applyUnitType(true);
}

void ViewController::tabViewDidSelectTabViewItem(Control item)
{
    m_rules.applyPage(item);
}

// Reads the choice from the combo box at the time of the event.
void ViewController::cbApp_change()
{
    m_rules.applyAppChoice(cbApp.text());
}

void ViewController::controlTextDidChange(Control field)
{
    m_rules.applyFieldEdit(field);
}
