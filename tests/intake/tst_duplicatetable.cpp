#include "intake/duplicatetable.h"
#include "testenvironment.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestDuplicateTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void repeatWithinWindowIsDuplicate();
    void windowLastsFiveToSixTicks();
    void ignoredRepeatsDoNotStretchTheWindow();
    void capacityDropsTheOldest();
    void tickOnEmptyTable();
};

void TestDuplicateTable::repeatWithinWindowIsDuplicate()
{
    DuplicateTable table;
    const QString text = u"record"_s;
    QVERIFY(!table.isDuplicate(text));
    table.remember(text);
    QVERIFY(table.isDuplicate(text));
    QVERIFY(!table.isDuplicate(u"other unit, same record"_s));
    for (int second = 1; second <= 4; ++second)
        table.tick();
    QVERIFY(table.isDuplicate(text)); // at 4 s
    table.tick();
    table.tick();
    table.tick();
    QVERIFY(!table.isDuplicate(text)); // at 7 s
}

void TestDuplicateTable::windowLastsFiveToSixTicks()
{
    DuplicateTable table;
    const QString text = u"record"_s;
    table.remember(text);
    for (int tick = 1; tick <= 5; ++tick) {
        table.tick();
        QCOMPARE(table.ageOf(text), tick);
    }
    QVERIFY(table.isDuplicate(text));
    table.tick(); // the sixth tick finds age 5
    QVERIFY(!table.isDuplicate(text));
    QVERIFY(table.isEmpty());
}

void TestDuplicateTable::ignoredRepeatsDoNotStretchTheWindow()
{
    // A repeat every second: the caller skips remember() for duplicates.
    DuplicateTable table;
    const QString text = u"record"_s;
    table.remember(text);
    int handled = 0;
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
    table.remember(u"a"_s);
    for (int i = 0; i < 4; ++i)
        table.tick();
    QCOMPARE(table.ageOf(u"a"_s), 4);
    table.tick();
    QCOMPARE(table.ageOf(u"a"_s), 5);
    table.tick();
    QCOMPARE(table.ageOf(u"a"_s), -1);
}

CIDRELAY_TEST_MAIN(TestDuplicateTable)
#include "tst_duplicatetable.moc"
