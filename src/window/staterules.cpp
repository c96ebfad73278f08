// SPDX-License-Identifier: MIT
#include "window/staterules.h"

#include "window/appnames.h"
#include "window/colors.h"
#include "window/forwardingfields.h"
#include "window/toolkit.h"

#include <algorithm>

namespace {
// These labels have no enabled state to switch, so applyUrlSource gives them a colour and nothing
// more.
constexpr std::array headers = {Control::lbDesHeader, Control::lbCIDVarsHeader,
                                Control::lbYourVarHeader};
} // namespace

// Puts the source radios in step first, then colours and enables the custom-URL controls. It reads
// the unit radios but leaves them as they are, so the unit choice has to be in place before this
// runs with `supplied` false.
void StateRules::applyUrlSource(bool supplied)
{
    setRadioPair(m_toolkit, urlSourceRadios, supplied);
    const TextColor colour = supplied ? dimmedTextColor : normalTextColor;
    // The generated URL does not share `colour`: with the custom source it takes urlCurrentColor,
    // not the normal text colour.
    m_toolkit.setTextColor(Control::lbGeneratedUrl, supplied ? dimmedTextColor : urlCurrentColor);
    for (const Control header : headers)
        m_toolkit.setTextColor(header, colour);
    for (const ForwardingField& row : forwardingFields) {
        if (!row.description) {
            // The unit-number row: its caption goes with the headers, its field keeps its colour.
            m_toolkit.setTextColor(row.caption, colour);
            m_toolkit.setEnabled(row.parameterField, !supplied);
            continue;
        }
        // With the supplied URL in use, deluxe-only rows fall through to the general case below
        // and are disabled whatever the unit.
        if (row.deluxeOnly && !supplied) {
            // In use with the deluxe unit only; with the basic one they keep their enabled state.
            const bool deluxe = m_toolkit.isOn(unitTypeRadios.first);
            if (deluxe)
                m_toolkit.setEnabled(row.parameterField, true);
            for (const Control control : {row.parameterField, row.caption, *row.description})
                m_toolkit.setTextColor(control, deluxe ? normalTextColor : dimmedTextColor);
            continue;
        }
        m_toolkit.setEnabled(row.parameterField, !supplied);
        for (const Control control : {row.parameterField, row.caption, *row.description})
            m_toolkit.setTextColor(control, colour);
    }
    m_toolkit.setEnabled(Control::tbServer, !supplied);
    m_toolkit.setTextColor(Control::tbServer, colour);
    m_toolkit.setTextColor(Control::lbServer, colour);
    m_toolkit.setEnabled(Control::btnGenerateUrl, !supplied);
}

// Choosing a unit also selects the custom URL. All rows are first opened as for the deluxe unit;
// for the basic unit the deluxe-only rows are then closed again, so the result does not depend on
// the previous unit.
void StateRules::applyUnitType(bool deluxe)
{
    setRadioPair(m_toolkit, urlSourceRadios, false);
    for (const ForwardingField& row : forwardingFields)
        m_toolkit.setEnabled(row.parameterField, true);
    colourDeluxeRows(true);
    setRadioPair(m_toolkit, unitTypeRadios, deluxe);
    if (deluxe)
        return;
    for (const ForwardingField& row : forwardingFields) {
        if (row.deluxeOnly)
            m_toolkit.setEnabled(row.parameterField, false);
    }
    colourDeluxeRows(false);
}

// Dereferences `description` without a test, so a row marked deluxeOnly must have one.
void StateRules::colourDeluxeRows(bool normal)
{
    for (const ForwardingField& row : forwardingFields) {
        if (!row.deluxeOnly)
            continue;
        for (const Control control : {row.parameterField, *row.description, row.caption})
            m_toolkit.setTextColor(control, normal ? normalTextColor : dimmedTextColor);
    }
}

void StateRules::applyPage(Control item)
{
    if (item == Control::tviSupplied)
        applyUrlSource(true);
    else if (item == Control::tviCustom)
        applyUrlSource(false);
}

void StateRules::applyAppChoice(const QString& app)
{
    const bool show = app == marlixPosApp;
    for (const Control control : customerNumberControls)
        m_toolkit.setHidden(control, !show);
}

// Changes the colour alone; the old URL text stays until it is generated again.
void StateRules::applyFieldEdit(Control field)
{
    if (std::ranges::find(builderFields, field) != builderFields.end())
        m_toolkit.setTextColor(Control::lbGeneratedUrl, urlStaleColor);
}
