// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The application of cbApp whose customer number builds the supplied URL. The customer-number
// controls belong to it alone; the name is compared exactly, letter case included.
inline const QString marlixPosApp = QStringLiteral("Marlix POS");
