// SPDX-License-Identifier: MIT
#pragma once

#include "common/forwardedcall.h"
#include "window/controls.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <optional>

// One forwarding variable: its token in a URL template, the value of a call it stands for,
// and its row of the custom URL builder, whose field holds the name of the query parameter
// that carries it.
struct ForwardingField
{
    QStringView token;
    QString ForwardedCall::*value;
    Control parameterField;
    Control caption;
    // The unit-number row has no description; it keeps its field's colour, and its caption
    // goes with the headers.
    std::optional<Control> description;
    // The row applies to the deluxe unit only.
    bool deluxeOnly;
    // Where the parameter name is saved.
    QStringView settingsKey;
    // Whether pasting a URL looks for the parameter that carries it.
    bool pasted;
};

// The forwarding variables, in the order in which their values are substituted and in which
// the builder puts their parameters into the URL.
inline constexpr std::array<ForwardingField, 11> forwardingFields = {{
    {u"%UnitNumber", &ForwardedCall::unitNumber, Control::tbUnitNumber, Control::lbUnitNumber,
     std::nullopt, false, u"param_unit_number", false},
    {u"%Line", &ForwardedCall::line, Control::tbLine, Control::lbLine, Control::lbLineD, false,
     u"param_line", true},
    {u"%Time", &ForwardedCall::time, Control::tbDateTime, Control::lbTime, Control::lbTimeD, false,
     u"param_time", true},
    {u"%Phone", &ForwardedCall::phone, Control::tbNumber, Control::lbNumber, Control::lbNumberD,
     false, u"param_phone", true},
    {u"%Name", &ForwardedCall::name, Control::tbName, Control::lbName, Control::lbNameD, false,
     u"param_name", true},
    {u"%IO", &ForwardedCall::io, Control::tbIO, Control::lbIO, Control::lbIOD, true, u"param_io",
     true},
    {u"%SE", &ForwardedCall::se, Control::tbSE, Control::lbSE, Control::lbSED, true, u"param_se",
     true},
    {u"%Status", &ForwardedCall::status, Control::tbStatus, Control::lbStatus, Control::lbStatusD,
     true, u"param_status", true},
    {u"%Duration", &ForwardedCall::duration, Control::tbDuration, Control::lbDuration,
     Control::lbDurationD, true, u"param_duration", true},
    {u"%RingNumber", &ForwardedCall::ringNumber, Control::tbRings, Control::lbRings,
     Control::lbRingsD, true, u"param_ring_number", true},
    {u"%RingType", &ForwardedCall::ringType, Control::tbRingType, Control::lbRingType,
     Control::lbRingTypeD, true, u"param_ring_type", true},
}};

// The row of the builder field `field`; nothing when it is no parameter-name field.
constexpr const ForwardingField* forwardingFieldOf(Control field)
{
    const auto found = std::ranges::find(forwardingFields, field, &ForwardingField::parameterField);
    return found == forwardingFields.end() ? nullptr : &*found;
}

// The pattern that finds, in a pasted URL's query, the name of the parameter carrying `field`'s
// variable: group 2 holds the name.
QString parameterNamePattern(const ForwardingField& field);

// The fields whose user edits make the generated URL stale, in the order they report them: the
// server first, the unit number, the row added last, last.
inline constexpr auto builderFields = [] {
    std::array<Control, forwardingFields.size() + 1> fields{};
    fields[0] = Control::tbServer;
    for (size_t i = 1; i < forwardingFields.size(); ++i)
        fields[i] = forwardingFields[i].parameterField;
    fields[forwardingFields.size()] = forwardingFields[0].parameterField;
    return fields;
}();
