// SPDX-License-Identifier: MIT
#include "common/timetext.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

// The hand-made time texts are Qt's texts, to the character.
class TestTimeText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clockTextIsQtsText();
    void isoUtcTextIsQtsText_data();
    void isoUtcTextIsQtsText();
    void isoUtcTextAcrossTheYears();
};

// The seconds sit on both sides of each carry, up to 86399, which is 23:59:59.
void TestTimeText::clockTextIsQtsText()
{
    for (const int second : {0, 1, 59, 60, 3599, 3600, 43200, 86399})
        QCOMPARE(clockText(second),
                 QTime::fromMSecsSinceStartOfDay(second * 1000).toString(u"HH:mm:ss"_s));
    // One second before and one after the range of a day: both give an empty text, not a wrapped
    // time.
    for (const int outside : {-1, 86400})
        QCOMPARE(clockText(outside), QString());
}

void TestTimeText::isoUtcTextIsQtsText_data()
{
    QTest::addColumn<QDateTime>("time");
    const QTimeZone utc = QTimeZone::utc();
    QTest::newRow("epoch") << QDateTime::fromMSecsSinceEpoch(0, utc);
    QTest::newRow("milliseconds") << QDateTime(QDate(2026, 12, 16), QTime(2, 7, 40, 123), utc);
    QTest::newRow("end of a leap day")
        << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), utc);
    // This is -999 ms from the epoch, so division that rounds toward zero would give the wrong
    // second and day.
    QTest::newRow("before 1970") << QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 1), utc);
    QTest::newRow("year 1") << QDateTime(QDate(1, 1, 1), QTime(0, 0), utc);
    QTest::newRow("year 9999") << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), utc);
    // Qt's ISO format ends at year 9999, so the expected text is empty, as it is for the invalid
    // time below.
    QTest::newRow("year 10000") << QDateTime(QDate(10000, 1, 1), QTime(0, 0), utc);
    // 01:30 at five and a half hours east is 20:00 UTC on May 31, so day and month step back.
    QTest::newRow("local time, east")
        << QDateTime(QDate(2026, 6, 1), QTime(1, 30), QTimeZone(5 * 3600 + 1800));
    // 22:00 at eight hours west is 06:00 UTC on January 1, 2027, so the year steps forward.
    QTest::newRow("local time, west")
        << QDateTime(QDate(2026, 12, 31), QTime(22, 0), QTimeZone(-8 * 3600));
    QTest::newRow("not valid") << QDateTime();
}

void TestTimeText::isoUtcTextIsQtsText()
{
    QFETCH(QDateTime, time);
    QCOMPARE(isoUtcText(time), time.toUTC().toString(Qt::ISODateWithMs));
}

void TestTimeText::isoUtcTextAcrossTheYears()
{
    // A step that is no whole number of seconds, minutes or days walks every field.
    constexpr qint64 step = 7'777'777'777;
    // Runs from about year 5 to year 9987 in steps of some 90 days, around 40,500 times in all.
    for (qint64 ms = -62'000'000'000'000; ms < 253'000'000'000'000; ms += step) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        QCOMPARE(isoUtcText(time), time.toUTC().toString(Qt::ISODateWithMs));
    }
}

QTEST_GUILESS_MAIN(TestTimeText)
#include "tst_timetext.moc"
