// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Host of the caller-ID endpoint of the "Marlix POS" vendor.
inline const QString vendorHost = QStringLiteral("callerid.marlixpos.example");

// The supplied URL for a Marlix POS customer: the vendor's caller-ID endpoint with the
// customer number appended as typed, and the query of the variables the vendor reads.
QString customerNumberUrl(const QString& customerNumber);
