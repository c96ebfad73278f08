// SPDX-License-Identifier: MIT
#include "http/httpexchange.h"

void HttpExchange::endWith(Ending ending, const QString& errorString)
{
    // The first ending stands: later calls change nothing and the observer hears finished() once.
    if (m_ending != Ending::Running)
        return;
    m_ending = ending;
    m_errorString = errorString;
    if (m_observer)
        m_observer->finished(this);
}
