// SPDX-License-Identifier: MIT
#include "ledger/resender.h"

#include "ledger/retryscheduler.h"

// Hands ledger entries to `send` and matches the outcomes that come back to them by key. resend()
// puts each key into m_waiting and recorded() takes it out again, so an entry still waiting is not
// sent twice. Batches that overlap share one pair of counts, which starts again at 0 only when
// nothing waits; allResent then covers them together. `retries` is held by reference and must
// outlive this object.
Resender::Resender(std::function<void(DeliveryRequest)> send, const RetryScheduler& retries,
                   QObject* parent)
    : QObject(parent), m_send(std::move(send)), m_retries(retries)
{
}

void Resender::resend(const DeliveryEntries& entries)
{
    if (m_waiting.isEmpty())
        m_delivered = m_total = 0;
    for (const DeliveryEntry& entry : entries) {
        if (m_waiting.contains(entry.key))
            continue;
        DeliveryRequest request = m_retries.requestFor(entry);
        // With this off, RetryScheduler::afterAttempt() returns a failed outcome as it is and
        // schedules no retry.
        request.retried = false;
        // Entered before sending, so that an outcome told from within m_send() already finds its
        // key.
        m_waiting.insert(entry.key);
        ++m_total;
        m_send(std::move(request));
    }
    // With no entries and nothing waiting, allResent(0, 0) comes at once, as no recorded() would
    // bring it.
    if (m_waiting.isEmpty())
        Q_EMIT allResent(m_delivered, m_total);
}

void Resender::recorded(const QString& key, const DeliveryOutcome& outcome)
{
    if (!m_waiting.remove(key))
        return;
    if (outcome.state == DeliveryState::Delivered)
        ++m_delivered;
    Q_EMIT resent(key, outcome);
    if (m_waiting.isEmpty())
        Q_EMIT allResent(m_delivered, m_total);
}
