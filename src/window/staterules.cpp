// Rules that keep the controls in step with the URL source, the unit type and the
// application choice.
#include "window/appnames.h"
#include "window/viewcontroller.h"

#include <algorithm>

void ViewController::applyUrlSource(bool supplied)
{
    ControlRef* const deluxeFields[] = {&tbIO,       &tbSE,    &tbStatus,
                                        &tbDuration, &tbRings, &tbRingType};
    ControlRef* const deluxeLabels[] = {&lbIOD,    &lbSED,       &lbStatusD, &lbDurationD,
                                        &lbRingsD, &lbRingTypeD, &lbIO,      &lbSE,
                                        &lbStatus, &lbDuration,  &lbRings,   &lbRingType};
    if (supplied) {
        rbPastedUrl.setOn(true);
        rbCustomUrl.setOn(false);
        for (ControlRef* control :
             {&lbGeneratedUrl, &lbDesHeader, &lbCIDVarsHeader, &lbYourVarHeader})
            control->setTextColor(dimmedTextColor);
        for (ControlRef* field : {&tbUnitNumber, &tbLine, &tbDateTime, &tbNumber, &tbName, &tbIO,
                                  &tbSE, &tbStatus, &tbDuration, &tbRings, &tbRingType, &tbServer})
            field->setEnabled(false);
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
    if (rbDeluxeUnit.isOn()) {
        for (ControlRef* field : deluxeFields) {
            field->setEnabled(true);
            field->setTextColor(normalTextColor);
        }
        for (ControlRef* label : deluxeLabels)
            label->setTextColor(normalTextColor);
    } else {
        for (ControlRef* field : deluxeFields)
            field->setTextColor(dimmedTextColor);
        for (ControlRef* label : deluxeLabels)
            label->setTextColor(dimmedTextColor);
    }
    for (ControlRef* control :
         {&tbLine, &tbDateTime, &tbNumber, &tbName, &tbServer, &lbLine, &lbTime, &lbNumber, &lbName,
          &lbLineD, &lbTimeD, &lbNumberD, &lbNameD, &lbServer})
        control->setTextColor(normalTextColor);
    btnGenerateUrl.setEnabled(true);
}

void ViewController::applyUnitType(bool deluxe)
{
    rbPastedUrl.setOn(false);
    rbCustomUrl.setOn(true);
    for (ControlRef* field : {&tbUnitNumber, &tbLine, &tbDateTime, &tbNumber, &tbName, &tbIO, &tbSE,
                              &tbStatus, &tbDuration, &tbRings, &tbRingType})
        field->setEnabled(true);
    ControlRef* const deluxeControls[] = {
        &tbIO,  &tbSE,  &tbStatus,  &tbDuration,  &tbRings,  &tbRingType,
        &lbIOD, &lbSED, &lbStatusD, &lbDurationD, &lbRingsD, &lbRingTypeD,
        &lbIO,  &lbSE,  &lbStatus,  &lbDuration,  &lbRings,  &lbRingType};
    for (ControlRef* control : deluxeControls)
        control->setTextColor(normalTextColor);
    if (deluxe) {
        rbDeluxeUnit.setOn(true);
        rbBasicUnit.setOn(false);
        return;
    }
    rbDeluxeUnit.setOn(false);
    rbBasicUnit.setOn(true);
    for (ControlRef* field : {&tbIO, &tbSE, &tbStatus, &tbDuration, &tbRings, &tbRingType})
        field->setEnabled(false);
    for (ControlRef* control : deluxeControls)
        control->setTextColor(dimmedTextColor);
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
