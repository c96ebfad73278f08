// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A URL template taken apart for the URL builder.
struct PastedUrl
{
    QString server;    // everything before the "?"
    QStringList names; // per pattern, the parameter name it found, or "" when none
};

// Splits `text` at its one "?" and finds in the query, with each of `patterns` (capture group
// 2 holding the name), the parameter that carries a forwarding variable. Nothing when the
// text does not hold exactly one "?".
std::optional<PastedUrl> splitPastedUrl(const QString& text, const QStringList& patterns);
