// SPDX-License-Identifier: MIT
#include "common/rowlines.h"

#include "common/console.h"

// Holds lines back by comparing their row number with a running count of printed rows. One side
// numbers rows and leaves lines here; the other raises the count and, if lines wait, queues a call
// that prints those now due. Destruction prints the rest.
RowLines::RowLines(QObject* parent) : QObject(parent) {}

RowLines::~RowLines()
{
    printWaiting();
}

RowLines::Row RowLines::rowHandedIn()
{
    return ++m_handedIn;
}

void RowLines::rowLinesPrinted(qsizetype count)
{
    m_printed += static_cast<Row>(count);
    // Queued, because m_waiting is touched on this object's thread only.
    if (m_anyWaiting.load())
        QMetaObject::invokeMethod(this, &RowLines::printThoseDue, Qt::QueuedConnection);
}

void RowLines::printAfterRow(Row row, const QStringList& lines)
{
    if (isOut(row)) {
        printLines(lines);
        return;
    }
    m_waiting.append({row, lines});
    m_anyWaiting = true;
    // The row's line may have come out since, without a wake for these lines.
    if (isOut(row))
        printThoseDue();
}

void RowLines::printThoseDue()
{
    QStringList due;
    QList<Waiting> stillWaiting;
    // With m_printed at 4, lines for rows 3 and 4 go out together while those for row 6 stay, in
    // their order.
    for (Waiting& waiting : m_waiting) {
        if (isOut(waiting.row))
            due.append(waiting.lines);
        else
            stillWaiting.append(std::move(waiting));
    }
    m_waiting = std::move(stillWaiting);
    m_anyWaiting = !m_waiting.isEmpty();
    if (!due.isEmpty())
        printLines(due);
}

void RowLines::printWaiting()
{
    QStringList all;
    for (const Waiting& waiting : std::as_const(m_waiting))
        all.append(waiting.lines);
    m_waiting.clear();
    m_anyWaiting = false;
    if (!all.isEmpty())
        printLines(all);
}
