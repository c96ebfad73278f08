#pragma once

#include <QString>

// Texts of cbApp that the logic knows. The customer-number controls belong to "Marlix POS"
// alone; the name is compared exactly, letter case included.
inline const QString marlixPosApp = QStringLiteral("Marlix POS");
// The choice when none was stored.
inline const QString appNotListed = QStringLiteral("App not listed");
