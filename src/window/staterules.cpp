// Rules that keep the controls in step with the URL source, the unit type and the
// application choice.
#include "window/appnames.h"
#include "window/viewcontroller.h"

#include <algorithm>

void ViewController::applyUrlSource(bool supplied)
{
    if (supplied) {
        rbPastedUrl.setOn(true);
        rbCustomUrl.setOn(false);
        for (ControlRef* control :
             {&lbGeneratedUrl, &lbDesHeader, &lbCIDVarsHeader, &lbYourVarHeader})
            control->setTextColor(dimmedTextColor);
        for (const Control field : parameterNameFields)
            m_toolkit.setEnabled(field, false);
        tbServer.setEnabled(false);
        for (ControlRef* control :
             {&lbUnitNumber, &tbLine,      &tbDateTime, &tbNumber,   &tbName,     &tbIO,
              &tbSE,         &tbStatus,    &tbDuration, &tbRings,    &tbRingType, &tbServer,
              &lbLine,       &lbTime,      &lbNumber,   &lbName,     &lbIO,       &lbSE,
              &lbStatus,     &lbDuration,  &lbRings,    &lbRingType, &lbLineD,    &lbTimeD,
              &lbNumberD,    &lbNameD,     &lbIOD,      &lbSED,      &lbStatusD,  &lbDurationD,
              &lbRingsD,     &lbRingTypeD, &lbServer})
            control->setTextColor(dimmedTextColor);
        btnGenerateUrl.setEnabled(false);
        return;
    }
    rbPastedUrl.setOn(false);
    rbCustomUrl.setOn(true);
    lbGeneratedUrl.setTextColor(urlCurrentColor);
    for (ControlRef* control : {&lbDesHeader, &lbCIDVarsHeader, &lbYourVarHeader, &lbUnitNumber})
        control->setTextColor(normalTextColor);
    for (ControlRef* field : {&tbUnitNumber, &tbLine, &tbDateTime, &tbNumber, &tbName, &tbServer})
        field->setEnabled(true);
    // The deluxe rows are in use only with the deluxe unit; with the basic one they keep
    // whatever enabled state they had.
    const bool deluxe = rbDeluxeUnit.isOn();
    for (const Control field : deluxeParameterFields) {
        if (deluxe)
            m_toolkit.setEnabled(field, true);
        m_toolkit.setTextColor(field, deluxe ? normalTextColor : dimmedTextColor);
    }
    for (const Control label : deluxeRowLabels)
        m_toolkit.setTextColor(label, deluxe ? normalTextColor : dimmedTextColor);
    for (ControlRef* control :
         {&tbLine, &tbDateTime, &tbNumber, &tbName, &tbServer, &lbLine, &lbTime, &lbNumber, &lbName,
          &lbLineD, &lbTimeD, &lbNumberD, &lbNameD, &lbServer})
        control->setTextColor(normalTextColor);
    btnGenerateUrl.setEnabled(true);
}

void ViewController::applyUnitType(bool deluxe)
{
    const auto colourDeluxeRows = [this](TextColor color) {
        for (const Control field : deluxeParameterFields)
            m_toolkit.setTextColor(field, color);
        for (const Control label : deluxeRowLabels)
            m_toolkit.setTextColor(label, color);
    };
    rbPastedUrl.setOn(false);
    rbCustomUrl.setOn(true);
    for (const Control field : parameterNameFields)
        m_toolkit.setEnabled(field, true);
    colourDeluxeRows(normalTextColor);
    if (deluxe) {
        rbDeluxeUnit.setOn(true);
        rbBasicUnit.setOn(false);
        return;
    }
    rbDeluxeUnit.setOn(false);
    rbBasicUnit.setOn(true);
    for (const Control field : deluxeParameterFields)
        m_toolkit.setEnabled(field, false);
    colourDeluxeRows(dimmedTextColor);
}

void ViewController::rbPastedUrl_click()
{
    m_toolkit.selectPage(0);
    applyUrlSource(true);
}

void ViewController::rbCustomURL_click()
{
    m_toolkit.selectPage(1);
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
    if (item == Control::tviSupplied) {
        rbPastedUrl.setOn(true);
        rbCustomUrl.setOn(false);
        applyUrlSource(true);
    } else if (item == Control::tviCustom) {
        rbPastedUrl.setOn(false);
        rbCustomUrl.setOn(true);
        applyUrlSource(false);
    }
}

void ViewController::cbApp_change()
{
    const bool show = cbApp.text() == marlixPosApp;
    for (ControlRef* control : {&btnApplyCustNum, &tbCustNumber, &lbApplyCustNum})
        control->setHidden(!show);
}

void ViewController::controlTextDidChange(Control field)
{
    if (std::ranges::find(builderFields, field) != builderFields.end())
        lbGeneratedUrl.setTextColor(urlStaleColor);
}
