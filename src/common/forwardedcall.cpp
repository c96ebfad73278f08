// SPDX-License-Identifier: MIT
#include "common/forwardedcall.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The names the values are kept under.
const std::array<std::pair<QString, QString ForwardedCall::*>, 11> valueNames = {{
    {u"unit_number"_s, &ForwardedCall::unitNumber},
    {u"line"_s, &ForwardedCall::line},
    {u"time"_s, &ForwardedCall::time},
    {u"phone"_s, &ForwardedCall::phone},
    {u"name"_s, &ForwardedCall::name},
    {u"io"_s, &ForwardedCall::io},
    {u"se"_s, &ForwardedCall::se},
    {u"status"_s, &ForwardedCall::status},
    {u"duration"_s, &ForwardedCall::duration},
    {u"ring_number"_s, &ForwardedCall::ringNumber},
    {u"ring_type"_s, &ForwardedCall::ringType},
}};

} // namespace

// Walks valueNames, as forwardedCallFrom does, so both sides agree on the names. The members
// record and row are not in that table and come back with their defaults, empty and 0.
QString forwardedCallText(const ForwardedCall& call)
{
    QJsonObject object;
    for (const auto& [name, value] : valueNames)
        object.insert(name, call.*value);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Only text that is no JSON object gives nothing: "[]" is refused, while "{}" gives a call with
// eleven empty values.
std::optional<ForwardedCall> forwardedCallFrom(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ForwardedCall call;
    // A missing name yields an undefined JSON value, whose toString() is empty, as it is for a
    // number; neither stops the reading.
    for (const auto& [name, value] : valueNames)
        call.*value = object.value(name).toString();
    return call;
}
