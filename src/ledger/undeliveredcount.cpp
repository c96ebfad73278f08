// SPDX-License-Identifier: MIT
#include "ledger/undeliveredcount.h"

#include "ledger/deliveryledger.h"

// Counts undelivered calls: an outcome starts a single-shot timer, its timeout queries the ledger,
// and only the answer carrying the latest ticket is emitted.
UndeliveredCount::UndeliveredCount(DeliveryLedger& ledger, QObject* parent)
    : QObject(parent), m_ledger(ledger)
{
    m_gathering.setSingleShot(true);
    m_gathering.setInterval(gathering);
    connect(&m_gathering, &QTimer::timeout, this, &UndeliveredCount::refresh);
    // The ledger answers on its own thread; this runs on this one.
    connect(&m_ledger, &DeliveryLedger::counted, this, [this](quint64 ticket, qint64 count) {
        if (ticket == m_ticket)
            Q_EMIT counted(count);
    });
}

void UndeliveredCount::outcomeRecorded()
{
    // A running timer is not restarted: outcomes at 0, 100 and 200 ms share one count at about 250
    // ms.
    if (!m_gathering.isActive())
        m_gathering.start();
}

void UndeliveredCount::refresh()
{
    DeliveryQuery query;
    query.notDelivered = true;
    m_ticket = m_ledger.count(query);
}
