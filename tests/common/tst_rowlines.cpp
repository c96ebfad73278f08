// SPDX-License-Identifier: MIT
// The lines of a request after the line of its record's row: held while the row's line is not
// out, printed once the call log's thread says it is, in the order they came.
#include "common/console.h"
#include "common/rowlines.h"
#include "testenvironment.h"

#include <QTest>

#include <thread>

using namespace Qt::StringLiterals;

class TestRowLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesOfRowsOutAndWithoutRowsGoAtOnce();
    void linesWaitForTheirRowFromAnotherThread();
    void whatWaitsAtTheEndIsPrintedAllTheSame();
};

void TestRowLines::linesOfRowsOutAndWithoutRowsGoAtOnce()
{
    ConsoleCapture console;
    RowLines rowLines;
    QCOMPARE(rowLines.rowHandedIn(), RowLines::Row(1));
    rowLines.printAfterRow(RowLines::noRow, {u"test send"_s});
    QCOMPARE(console.lines(), QStringList{u"test send"_s});
    rowLines.rowLinesPrinted(1);
    // Together, in one write.
    rowLines.printAfterRow(1, {u"Error posting to Cloud."_s, u"Not delivered: row 1"_s});
    QCOMPARE(console.lines(), (QStringList{u"test send"_s, u"Error posting to Cloud."_s,
                                           u"Not delivered: row 1"_s}));
    QCOMPARE(rowLines.waitingCount(), 0);
}

void TestRowLines::linesWaitForTheirRowFromAnotherThread()
{
    ConsoleCapture console;
    RowLines rowLines;
    for (int row = 1; row <= 3; ++row)
        rowLines.rowHandedIn();
    // The answers of rows 3 and 2 come before any row's line.
    rowLines.printAfterRow(3, {u"answer 3"_s});
    rowLines.printAfterRow(2, {u"answer 2"_s});
    QVERIFY(console.lines().isEmpty());
    QCOMPARE(rowLines.waitingCount(), 2);

    // The call log's thread prints the lines of rows 1 and 2: the answer of row 2 goes, that of
    // row 3 still waits.
    std::thread([&] {
        printLines({u"Inserted to log."_s, u"Inserted to log."_s});
        rowLines.rowLinesPrinted(2);
    }).join();
    QTRY_COMPARE(console.lines(),
                 (QStringList{u"Inserted to log."_s, u"Inserted to log."_s, u"answer 2"_s}));
    QCOMPARE(rowLines.waitingCount(), 1);

    // An answer whose row is out does not wait behind one whose row is not.
    rowLines.printAfterRow(1, {u"answer 1"_s});
    QCOMPARE(console.lines().last(), u"answer 1"_s);
    QCOMPARE(rowLines.waitingCount(), 1);

    std::thread([&] {
        printLine(u"Failed to insert to log."_s);
        rowLines.rowLinesPrinted(1);
    }).join();
    QTRY_COMPARE(console.lines().size(), 6);
    QCOMPARE(console.lines().mid(4), (QStringList{u"Failed to insert to log."_s, u"answer 3"_s}));
    QCOMPARE(rowLines.waitingCount(), 0);
}

void TestRowLines::whatWaitsAtTheEndIsPrintedAllTheSame()
{
    ConsoleCapture console;
    {
        RowLines rowLines;
        rowLines.rowHandedIn();
        rowLines.rowHandedIn();
        rowLines.printAfterRow(1, {u"answer 1"_s});
        rowLines.printWaiting();
        QCOMPARE(console.lines(), QStringList{u"answer 1"_s});
        rowLines.printAfterRow(2, {u"answer 2"_s});
        QCOMPARE(console.lines().size(), 1);
    }
    // Nothing is lost when the relay ends first.
    QCOMPARE(console.lines(), (QStringList{u"answer 1"_s, u"answer 2"_s}));
}

CIDRELAY_TEST_MAIN(TestRowLines)
#include "tst_rowlines.moc"
