#pragma once

#include <QString>

#include <array>

// The forwarding variables in the order in which their values are substituted. The URL
// builder visits its parameter-name fields in the same order.
inline const std::array<QString, 11> forwardingVariables = {
    QStringLiteral("%UnitNumber"), QStringLiteral("%Line"),    QStringLiteral("%Time"),
    QStringLiteral("%Phone"),      QStringLiteral("%Name"),    QStringLiteral("%IO"),
    QStringLiteral("%SE"),         QStringLiteral("%Status"),  QStringLiteral("%Duration"),
    QStringLiteral("%RingNumber"), QStringLiteral("%RingType")};
