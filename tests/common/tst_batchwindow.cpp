// SPDX-License-Identifier: MIT
#include "common/batchwindow.h"

#include <QTest>

using namespace std::chrono_literals;

// A writer's batch window: short at a shop's pace, growing through a flood up to its bound,
// short again after a batch of one.
class TestBatchWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void growsThroughAFloodAndShrinksAfterOne();
    void longestShorterThanShortestKeepsShortest();
};

void TestBatchWindow::growsThroughAFloodAndShrinksAfterOne()
{
    BatchWindow window(50ms, 200ms);
    QCOMPARE(window.length(), 50ms);
    window.gathered(false);
    QCOMPARE(window.length(), 50ms);
    for (const auto expected : {100ms, 200ms, 200ms}) {
        window.gathered(true);
        QCOMPARE(window.length(), expected);
    }
    window.gathered(false);
    QCOMPARE(window.length(), 50ms);
}

void TestBatchWindow::longestShorterThanShortestKeepsShortest()
{
    // A writer told to wait an hour (as a test does) waits an hour, flood or not.
    BatchWindow window(1h, 200ms);
    window.gathered(true);
    QCOMPARE(window.length(), std::chrono::milliseconds(1h));
}

QTEST_GUILESS_MAIN(TestBatchWindow)
#include "tst_batchwindow.moc"
