// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

class DeliveryLedger;

// Keeps count of the calls of the ledger that were not delivered (failed, given up or
// interrupted): counted again shortly after deliveries end, a burst of them at once.
class UndeliveredCount : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds gathering{250};

    explicit UndeliveredCount(DeliveryLedger& ledger, QObject* parent = nullptr);

    // A delivery's outcome was recorded: counted again shortly, with those that follow.
    void outcomeRecorded();

    // Counts now.
    void refresh();

Q_SIGNALS:
    void counted(qint64 count);

private:
    DeliveryLedger& m_ledger;
    QTimer m_gathering;
    quint64 m_ticket = 0;
};
