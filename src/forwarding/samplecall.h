// SPDX-License-Identifier: MIT
#pragma once

#include "common/forwardedcall.h"

// The made-up call that the test sends forward.
inline const ForwardedCall sampleCall = {
    .line = QStringLiteral("01"),
    .time = QStringLiteral("01/01 12:00 PM"),
    .phone = QStringLiteral("800-555-0199"),
    .name = QStringLiteral("Jane Q Smith"),
    .io = QStringLiteral("I"),
    .se = QStringLiteral("S"),
    .status = QStringLiteral("x"),
    .duration = QStringLiteral("0030"),
    .ringNumber = QStringLiteral("03"),
    .ringType = QStringLiteral("A"),
    .unitNumber = QStringLiteral("000001"),
};
