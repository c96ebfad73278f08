// SPDX-License-Identifier: MIT
#pragma once

#include "ledger/deliveryentry.h"

#include <QDialog>
#include <QHash>

class CallForwarder;
class DeliveryLedger;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class Resender;

// The calls that were not delivered, from the delivery ledger: their time, record and last
// error. The user sends the chosen ones, or all, once more, and sees each outcome in the list.
class ResendDialog : public QDialog
{
    Q_OBJECT

public:
    // Columns of the list.
    enum Column { TimeColumn, RecordColumn, ErrorColumn, OutcomeColumn };
    // The newest this many are listed.
    static constexpr int maxListed = 1000;

    ResendDialog(DeliveryLedger& ledger, CallForwarder& forwarder, QWidget* parent = nullptr);
    ~ResendDialog() override;

    QTreeWidget& list() { return *m_list; }
    QPushButton& resendChosenButton() { return *m_resendChosen; }
    QPushButton& resendAllButton() { return *m_resendAll; }
    // The line below the list: how many are listed, or how the last resend went.
    QString summary() const;

Q_SIGNALS:
    // The list has been read from the ledger.
    void listed();

private:
    void fill(quint64 ticket, const DeliveryEntries& entries);
    void resend(const QList<QTreeWidgetItem*>& items);
    void showOutcome(const QString& key, const DeliveryOutcome& outcome);
    void updateButtons();

    DeliveryLedger& m_ledger;
    std::unique_ptr<Resender> m_resender;
    QTreeWidget* m_list;
    QLabel* m_summary;
    QPushButton* m_resendChosen;
    QPushButton* m_resendAll;
    quint64 m_ticket = 0;
    QHash<QString, DeliveryEntry> m_entries;
    QHash<QString, QTreeWidgetItem*> m_items;
};
