// SPDX-License-Identifier: MIT
#pragma once

#include "forwarding/deliveryentry.h"

#include <QObject>
#include <QSet>
#include <QString>

class HttpDelivery;
class RetryScheduler;

// Sends calls of the ledger that were not delivered once more, at the user's request, each as
// one attempt under its own delivery_key, and tells each outcome. An answer that says "not now"
// is no delivery here.
class Resender : public QObject
{
    Q_OBJECT

public:
    Resender(HttpDelivery& delivery, const RetryScheduler& retries, QObject* parent = nullptr);

    void resend(const DeliveryEntries& entries);
    // Calls sent and not yet answered.
    qsizetype waiting() const { return m_waiting.size(); }

Q_SIGNALS:
    // The outcome of one call sent again, as the ledger holds it now.
    void resent(const QString& key, const DeliveryOutcome& outcome);
    // Every call handed over has its outcome; `delivered` of `total` reached the service.
    void allResent(int delivered, int total);

private:
    void recorded(const QString& key, const DeliveryOutcome& outcome);

    HttpDelivery& m_delivery;
    const RetryScheduler& m_retries;
    QSet<QString> m_waiting;
    int m_delivered = 0;
    int m_total = 0;
};
