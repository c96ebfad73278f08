// SPDX-License-Identifier: MIT
#pragma once

#include "ledger/deliveryentry.h"
#include "ledger/deliveryrequest.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class RetryScheduler;

// Sends calls of the ledger that were not delivered once more, at the user's request, each as
// one attempt under its own delivery_key, and tells each outcome. Only a 2xx answer is a
// delivery. It sends through `send` and hears each outcome through recorded() (see
// CallForwarder::resender()).
class Resender : public QObject
{
    Q_OBJECT

public:
    Resender(std::function<void(DeliveryRequest)> send, const RetryScheduler& retries,
             QObject* parent = nullptr);

    void resend(const DeliveryEntries& entries);
    // The outcome of an attempt, as the ledger holds it; those of calls sent here are told.
    void recorded(const QString& key, const DeliveryOutcome& outcome);
    // Calls sent and not yet answered.
    qsizetype waiting() const { return m_waiting.size(); }

Q_SIGNALS:
    // The outcome of one call sent again, as the ledger holds it now.
    void resent(const QString& key, const DeliveryOutcome& outcome);
    // Every call handed over has its outcome; `delivered` of `total` reached the service.
    void allResent(int delivered, int total);

private:
    std::function<void(DeliveryRequest)> m_send;
    const RetryScheduler& m_retries;
    QSet<QString> m_waiting;
    int m_delivered = 0;
    int m_total = 0;
};
