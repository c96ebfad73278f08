// SPDX-License-Identifier: MIT
#include "widgets/resenddialog.h"

#include "common/callcount.h"
#include "forwarding/callforwarder.h"
#include "ledger/deliveryledger.h"
#include "ledger/resender.h"
#include "widgets/windowplacement.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Where the key of an item's call is kept.
constexpr int keyRole = Qt::UserRole;
// Fits a screen of 640 x 480 with the dialog's frame.
constexpr QSize preferredSize{600, 400};

// Wraps the texts of a column as wide as the column is: a tree view asks for a row's height
// without giving the columns' widths.
class WrappingDelegate : public QStyledItemDelegate
{
public:
    explicit WrappingDelegate(QTreeView& view) : QStyledItemDelegate(&view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem inColumn = option;
        inColumn.rect.setSize(
            QSize(m_view.header()->sectionSize(index.column()), option.fontMetrics.height()));
        return QStyledItemDelegate::sizeHint(inColumn, index);
    }

private:
    QTreeView& m_view;
};

// Sets a cell's text, with the whole of it in the cell's tip.
void setCell(QTreeWidgetItem* item, int column, const QString& text)
{
    item->setText(column, text);
    item->setToolTip(column, text);
}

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
    // Time and outcome are short and shown whole; record and error share the rest of the width
    // and wrap, so no column is pushed out of sight. Each cell's tip has its whole text too.
    m_list->setWordWrap(true);
    QHeaderView* header = m_list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(TimeColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(OutcomeColumn, QHeaderView::ResizeToContents);
    auto* wrapping = new WrappingDelegate(*m_list);
    for (const int column : {RecordColumn, ErrorColumn}) {
        header->setSectionResizeMode(column, QHeaderView::Stretch);
        m_list->setItemDelegateForColumn(column, wrapping);
    }
    // Narrower columns take more lines: once the widths have settled, the rows are laid out
    // again.
    auto* relayout = new QTimer(this);
    relayout->setSingleShot(true);
    relayout->setInterval(0);
    connect(relayout, &QTimer::timeout, m_list, &QTreeView::doItemsLayout);
    connect(header, &QHeaderView::sectionResized, relayout, qOverload<>(&QTimer::start));
    m_summary->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(m_resendChosen, QDialogButtonBox::ActionRole);
    buttons->addButton(m_resendAll, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(m_summary);
    layout->addWidget(buttons);
    fitDialogToScreen(*this, parent, preferredSize);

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
        setCell(item, TimeColumn, entry.created.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s));
        setCell(item, RecordColumn, entry.record.simplified());
        setCell(item, ErrorColumn, entry.outcome.lastError);
        item->setData(TimeColumn, keyRole, entry.key);
        m_entries.insert(entry.key, entry);
        m_items.insert(entry.key, item);
    }
    m_summary->setText(entries.isEmpty()
                           ? u"Every call was delivered."_s
                           : callCount(entries.size()) + u" not delivered, the newest first."_s);
    // Opens at the newest, where the keyboard starts too; nothing is chosen yet.
    if (QTreeWidgetItem* newest = m_list->topLevelItem(0)) {
        m_list->setCurrentItem(newest, 0, QItemSelectionModel::NoUpdate);
        m_list->scrollToItem(newest, QAbstractItemView::PositionAtTop);
    }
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
        setCell(item, OutcomeColumn, u"Sending…"_s);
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
        setCell(item, OutcomeColumn,
                outcome.lastStatus ? u"Delivered (status %1)"_s.arg(*outcome.lastStatus)
                                   : u"Delivered"_s);
    } else {
        setCell(item, OutcomeColumn, u"Not delivered"_s);
        setCell(item, ErrorColumn, outcome.lastError);
    }
}

void ResendDialog::updateButtons()
{
    const bool sending = m_resender->waiting() > 0;
    m_resendChosen->setEnabled(!sending && !m_list->selectedItems().isEmpty());
    m_resendAll->setEnabled(!sending && m_list->topLevelItemCount() > 0);
}
