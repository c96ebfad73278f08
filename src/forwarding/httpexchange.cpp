// SPDX-License-Identifier: MIT
#include "forwarding/httpexchange.h"

// The first ending wins, and it is stored before finished goes out so slots can read it.
void HttpExchange::endWith(Ending ending, const QString& errorString)
{
    if (m_ending != Ending::Running)
        return;
    m_ending = ending;
    m_errorString = errorString;
    Q_EMIT finished();
}
