// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// "1 call", "2 calls": a number of calls in the relay's lines and in the window.
inline QString callCount(qint64 count)
{
    return count == 1 ? QStringLiteral("1 call") : QStringLiteral("%1 calls").arg(count);
}
