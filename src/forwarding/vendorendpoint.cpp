// SPDX-License-Identifier: MIT
#include "forwarding/vendorendpoint.h"

// Only joins text: the number enters the path unescaped, and %Line, %Time and the rest stay
// literal.
QString customerNumberUrl(const QString& customerNumber)
{
    return QStringLiteral("http://") + vendorHost + QStringLiteral("/callerid/Location") +
           customerNumber +
           QStringLiteral(
               "?line=%Line&time=%Time&phone=%Phone&name=%Name&io=%IO&startend=%SE&status=%Status");
}
