// SPDX-License-Identifier: MIT
#include "forwarding/httpexchange.h"

void HttpExchange::endWith(End end, const QString& errorString)
{
    if (m_end != End::Running)
        return;
    m_end = end;
    m_errorString = errorString;
    Q_EMIT finished();
}
