// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// The custom URL template: `server`, "?", and for every non-empty parameter name, in the order
// of the forwarding variables, the name, "=", the variable and "&"; the last character
// dropped. `parameterNames` holds one name per forwarding variable, texts as typed.
QString buildUrlTemplate(const QString& server, const QStringList& parameterNames);
