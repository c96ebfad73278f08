// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>

// Keeps a record's lines on standard output in their order: first the call log's line for the
// record's row ("Inserted to log." or "Failed to insert to log."), then what became of its
// request, however soon the service answers. The call log writes on a thread of its own, so an
// answer may come before the row's line; the answer's lines then wait here until that line is
// out. Only the lines wait: the request goes out, and its outcome counts, at once.
//
// Rows are numbered 1, 2, … in the order they are handed to the call log, which prints their
// lines in the same order: the count of lines printed tells which rows have theirs.
class RowLines : public QObject
{
public:
    using Row = quint64;
    // The lines of a request without a row (a test send, a call sent again) never wait.
    static constexpr Row noRow = 0;

    explicit RowLines(QObject* parent = nullptr);
    // Prints what still waits.
    ~RowLines() override;

    // Numbers the row just handed to the call log; called in the order rows are handed in.
    Row rowHandedIn();
    // From any thread, in the order of the rows: the lines of `count` more rows are printed.
    void rowLinesPrinted(qsizetype count);
    // On this object's thread: prints `lines` together, now when the line of `row` is out,
    // else as soon as it is; lines that wait are printed in the order they came.
    void printAfterRow(Row row, const QStringList& lines);
    // Prints what waits, whether the line of its row is out or not: nothing prints it any more.
    void printWaiting();
    qsizetype waitingCount() const { return m_waiting.size(); }

private:
    struct Waiting
    {
        Row row;
        QStringList lines;
    };

    bool isOut(Row row) const { return row <= m_printed.load(); }
    void printThoseDue();

    Row m_handedIn = 0;
    std::atomic<Row> m_printed{0};
    // Set while lines wait, so the call log's thread wakes this one only then. With the count
    // of lines printed it is written before the other is read, on both sides (sequentially
    // consistent): either the call log's thread sees lines waiting, or this one sees the row's
    // line out.
    std::atomic<bool> m_anyWaiting{false};
    QList<Waiting> m_waiting;
};
