// SPDX-License-Identifier: MIT
#include "window/forwardingfields.h"

// Builds a regular expression: %Line gives ([&]?([A-Za-z0-9_-]+)=%Line).
QString parameterNamePattern(const ForwardingField& field)
{
    return QStringLiteral("([&]?([A-Za-z0-9_-]+)=") + field.token.toString() + u')';
}
