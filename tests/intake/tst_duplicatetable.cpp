// SPDX-License-Identifier: MIT
#include "intake/duplicatetable.h"
#include "testenvironment.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks how long a DuplicateTable keeps a text and how many it keeps at once. The tests drive
// time with tick(), one call for each second, so nothing waits. remember() enters a text at age 0,
// tick() ages it, and isDuplicate() looks it up without making it younger.
class TestDuplicateTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ageing_data();
    void ageing();
    void ignoredRepeatsDoNotStretchTheWindow();
    void capacityDropsTheOldest();
    void tickOnEmptyTable();
};

void TestDuplicateTable::ageing_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("age"); // -1: gone

    QTest::newRow("just remembered") << 0 << 0;
    QTest::newRow("one tick") << 1 << 1;
    QTest::newRow("repeat at 4 s: ignored") << 4 << 4;
    QTest::newRow("fifth tick: still there") << 5 << 5;
    QTest::newRow("sixth tick finds age 5: gone") << 6 << -1;
    QTest::newRow("repeat at 7 s: handled") << 7 << -1;
}

void TestDuplicateTable::ageing()
{
    QFETCH(int, ticks);
    QFETCH(int, age);
    DuplicateTable table;
    const QString text = u"record"_s;
    table.remember(text);
    for (int tick = 0; tick < ticks; ++tick)
        table.tick();
    QCOMPARE(table.ageOf(text), age);
    // Age 0 already counts as a duplicate. With a single text entered, the table must turn empty
    // on the same tick that drops it.
    QCOMPARE(table.isDuplicate(text), age >= 0);
    QCOMPARE(table.isEmpty(), age < 0);
    // The whole text is the key: the same record from another unit is another text.
    QVERIFY(!table.isDuplicate(u"other unit, same record"_s));
}

void TestDuplicateTable::ignoredRepeatsDoNotStretchTheWindow()
{
    // A repeat every second: the caller skips remember() for duplicates.
    DuplicateTable table;
    const QString text = u"record"_s;
    table.remember(text);
    int handled = 0;
    // Seconds 1 to 5 find the text at ages 1 to 5. The sixth tick drops it, so second 6 handles it
    // afresh and second 7 finds age 1. Had the lookups renewed the age, handled would stay 0.
    for (int second = 1; second <= 7; ++second) {
        table.tick();
        if (!table.isDuplicate(text)) {
            ++handled;
            QCOMPARE(second, 6);
            table.remember(text);
        }
    }
    QCOMPARE(handled, 1);
}

void TestDuplicateTable::capacityDropsTheOldest()
{
    DuplicateTable table;
    // One text more than fits: only "0" is missing afterwards, so 31 are kept. No tick runs, so
    // the order of entry decides which one goes.
    for (int i = 0; i < 32; ++i) {
        table.remember(QString::number(i));
        QVERIFY(table.isDuplicate(QString::number(i))); // the newest is always kept
    }
    QCOMPARE(table.size(), DuplicateTable::capacity);
    QVERIFY(!table.isDuplicate(u"0"_s));
    for (int i = 1; i < 32; ++i)
        QVERIFY(table.isDuplicate(QString::number(i)));
    table.remember(u"32"_s);
    QCOMPARE(table.size(), DuplicateTable::capacity);
    QVERIFY(!table.isDuplicate(u"1"_s));
    QVERIFY(table.isDuplicate(u"32"_s));
}

void TestDuplicateTable::tickOnEmptyTable()
{
    DuplicateTable table;
    table.tick();
    QVERIFY(table.isEmpty());
    QVERIFY(!table.isDuplicate(QString()));
}

CIDRELAY_TEST_MAIN(TestDuplicateTable)
#include "tst_duplicatetable.moc"
