// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <array>

// One row of the call log, every value text exactly as received.
struct LoggedCall
{
    QString dateTime;
    QString line;
    QString type;
    QString indicator;
    QString duration;
    QString checksum;
    QString rings;
    QString number;
    QString name;
};

// A column of the table `calls` with the value it holds.
struct CallLogColumn
{
    const char16_t* name;
    QString LoggedCall::*value;
};

// The columns of the table after its id, in table order.
inline constexpr std::array<CallLogColumn, 9> callLogColumns = {{
    {u"DateTime", &LoggedCall::dateTime},
    {u"Line", &LoggedCall::line},
    {u"Type", &LoggedCall::type},
    {u"Indicator", &LoggedCall::indicator},
    {u"Duration", &LoggedCall::duration},
    {u"Checksum", &LoggedCall::checksum},
    {u"Rings", &LoggedCall::rings},
    {u"Number", &LoggedCall::number},
    {u"Name", &LoggedCall::name},
}};
