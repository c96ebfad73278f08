// SPDX-License-Identifier: MIT
#include "widgets/resenddialog.h"

#include "common/callcount.h"
#include "forwarding/callforwarder.h"
#include "ledger/deliveryledger.h"
#include "ledger/resender.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Where the key of an item's call is kept.
constexpr int keyRole = Qt::UserRole;

} // namespace

ResendDialog::ResendDialog(DeliveryLedger& ledger, CallForwarder& forwarder, QWidget* parent)
    : QDialog(parent), m_ledger(ledger), m_resender(forwarder.resender()),
      m_list(new QTreeWidget(this)), m_summary(new QLabel(u"Reading the delivery ledger…"_s, this)),
      m_resendChosen(new QPushButton(u"Resend &chosen"_s, this)),
      m_resendAll(new QPushButton(u"Resend &all"_s, this))
{
    setWindowTitle(u"Calls not delivered"_s);
    m_list->setHeaderLabels({u"Time"_s, u"Record"_s, u"Last error"_s, u"Outcome"_s});
    m_list->setAccessibleName(u"Calls not delivered"_s);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSortingEnabled(false);
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_summary->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(m_resendChosen, QDialogButtonBox::ActionRole);
    buttons->addButton(m_resendAll, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(m_summary);
    layout->addWidget(buttons);
    resize(760, 360);

    connect(m_resendChosen, &QPushButton::clicked, this,
            [this] { resend(m_list->selectedItems()); });
    connect(m_resendAll, &QPushButton::clicked, this, [this] {
        QList<QTreeWidgetItem*> all;
        for (int row = 0; row < m_list->topLevelItemCount(); ++row)
            all.append(m_list->topLevelItem(row));
        resend(all);
    });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &ResendDialog::updateButtons);
    connect(m_resender.get(), &Resender::resent, this, &ResendDialog::showOutcome);
    connect(m_resender.get(), &Resender::allResent, this, [this](int delivered, int total) {
        m_summary->setText(u"Delivered %1 of %2."_s.arg(delivered).arg(total));
        updateButtons();
    });
    // The ledger answers on its own thread; this runs on this one.
    connect(&m_ledger, &DeliveryLedger::found, this, &ResendDialog::fill);
    DeliveryQuery query;
    query.notDelivered = true;
    query.newestFirst = true;
    query.limit = maxListed;
    m_ticket = m_ledger.find(query);
    updateButtons();
}

ResendDialog::~ResendDialog() = default;

QString ResendDialog::summary() const
{
    return m_summary->text();
}

void ResendDialog::fill(quint64 ticket, const DeliveryEntries& entries)
{
    if (ticket != m_ticket)
        return;
    for (const DeliveryEntry& entry : entries) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(TimeColumn, entry.created.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s));
        item->setText(RecordColumn, entry.record.simplified());
        item->setText(ErrorColumn, entry.outcome.lastError);
        item->setData(TimeColumn, keyRole, entry.key);
        m_entries.insert(entry.key, entry);
        m_items.insert(entry.key, item);
    }
    m_summary->setText(entries.isEmpty()
                           ? u"Every call was delivered."_s
                           : callCount(entries.size()) + u" not delivered, the newest first."_s);
    updateButtons();
    Q_EMIT listed();
}

void ResendDialog::resend(const QList<QTreeWidgetItem*>& items)
{
    DeliveryEntries entries;
    for (QTreeWidgetItem* item : items) {
        const QString key = item->data(TimeColumn, keyRole).toString();
        if (!m_entries.contains(key) ||
            m_entries.value(key).outcome.state == DeliveryState::Delivered)
            continue;
        item->setText(OutcomeColumn, u"Sending…"_s);
        entries.append(m_entries.value(key));
    }
    if (entries.isEmpty())
        return;
    m_summary->setText(u"Sending %1…"_s.arg(callCount(entries.size())));
    m_resender->resend(entries);
    updateButtons();
}

void ResendDialog::showOutcome(const QString& key, const DeliveryOutcome& outcome)
{
    QTreeWidgetItem* item = m_items.value(key);
    if (!item)
        return;
    m_entries[key].outcome = outcome;
    if (outcome.state == DeliveryState::Delivered) {
        item->setText(OutcomeColumn, outcome.lastStatus
                                         ? u"Delivered (status %1)"_s.arg(*outcome.lastStatus)
                                         : u"Delivered"_s);
    } else {
        item->setText(OutcomeColumn, u"Not delivered"_s);
        item->setText(ErrorColumn, outcome.lastError);
    }
}

void ResendDialog::updateButtons()
{
    const bool sending = m_resender->waiting() > 0;
    m_resendChosen->setEnabled(!sending && !m_list->selectedItems().isEmpty());
    m_resendAll->setEnabled(!sending && m_list->topLevelItemCount() > 0);
}
