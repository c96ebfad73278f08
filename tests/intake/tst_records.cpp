// SPDX-License-Identifier: MIT
#include "common/calleridunit.h"
#include "common/console.h"
#include "intake/records.h"
#include "testenvironment.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks the two record patterns and the helpers that apply them to a text. captureGroups() gives
// the groups of a match and firstMatch() the whole of it; CallRecord and DetailRecord are then
// filled from the groups by position. unitNumberOf() and characterCount() are tested apart from
// the patterns. In the data rows of the two patterns an empty group list stands for no match.
class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void callRecord_data();
    void callRecord();
    void detailRecord_data();
    void detailRecord();
    void twoRecordsGiveTheFirst();
    void patternWithoutGroups();
    void patternThatDoesNotCompile();
    void unitNumber_data();
    void unitNumber();
};

namespace {
const QString padded = QStringLiteral("555-0100       "); // 15 characters
}

void TestRecords::callRecord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("groups");

    // This part fills groups 0 to 7, with A1 split into "A" and "1". The number is group 8 and the
    // name group 9, so a matching row lists ten strings.
    const QString fixed = QStringLiteral("01 I S 0000 G A1 01/01 12:00 PM ");
    const QStringList head = {u"01"_s, u"I"_s, u"S"_s, u"0000"_s,
                              u"G"_s,  u"A"_s, u"1"_s, u"01/01 12:00 PM"_s};
    QTest::newRow("padded number and name")
        << fixed + padded + u"JANE DOE"_s << head + QStringList{padded, u"JANE DOE"_s};
    // The number takes 15 characters, spaces and letters included: "555-0100 JANE D" is 15, which
    // leaves "OE" for the name.
    QTest::newRow("number field is fixed width")
        << fixed + u"555-0100 JANE DOE"_s << head + QStringList{u"555-0100 JANE D"_s, u"OE"_s};
    QTest::newRow("eight characters, empty name")
        << fixed + u"555-0100"_s << head + QStringList{u"555-0100"_s, QString()};
    QTest::newRow("seven characters do not match") << fixed + u"555-010"_s << QStringList();
    QTest::newRow("CR LF ending stays out of the name")
        << fixed + padded + u"JANE DOE\r\n"_s << head + QStringList{padded, u"JANE DOE"_s};
    QTest::newRow("name stops at VT")
        << fixed + padded + u"JANE\vDOE"_s << head + QStringList{padded, u"JANE"_s};
    QTest::newRow("name stops at FF")
        << fixed + padded + u"JANE\fDOE"_s << head + QStringList{padded, u"JANE"_s};
    // The number ends at the CR although it could take seven more characters, and the name stays
    // empty.
    QTest::newRow("line terminator inside the number field")
        << fixed + u"555-0100\r\n"_s << head + QStringList{u"555-0100"_s, QString()};
    QTest::newRow("header in front") << u"^^<U>123456$"_s + fixed + padded + u"JANE DOE"_s
                                     << head + QStringList{padded, u"JANE DOE"_s};
    // The length is passed because the bytes contain zeros, and without it the string would end at
    // the first one: 5 + 6 + 3 + 6 + 1 = 21.
    QTest::newRow("binary header bytes")
        << QString::fromLatin1("^^<U>\x00\x81\xff\x01\x02\x03<S>\x00\x00\x00\x00\x00\x00$", 21) +
               fixed + padded + u"JOS\u00c9"_s
        << head + QStringList{padded, u"JOS\u00c9"_s};
    QTest::newRow("ring type may be any character")
        << u"01 O E 0123 B  7 12/31 09:05 AM "_s + padded
        << QStringList{u"01"_s, u"O"_s,   u"E"_s, u"0123"_s,
                       u"B"_s,  u" "_s,   u"7"_s, u"12/31 09:05 AM"_s,
                       padded,  QString()};
    QTest::newRow("lower-case io")
        << u"01 i S 0000 G A1 01/01 12:00 PM "_s + padded << QStringList();
    QTest::newRow("lower-case se")
        << u"01 I s 0000 G A1 01/01 12:00 PM "_s + padded << QStringList();
    QTest::newRow("lower-case checksum")
        << u"01 I S 0000 g A1 01/01 12:00 PM "_s + padded << QStringList();
    QTest::newRow("lower-case pm")
        << u"01 I S 0000 G A1 01/01 12:00 pm "_s + padded << QStringList();
    QTest::newRow("empty text") << QString() << QStringList();
}

void TestRecords::callRecord()
{
    QFETCH(QString, text);
    QFETCH(QStringList, groups);
    // QCOMPARE returns on a mismatch, so further down groups is also what the pattern captured.
    QCOMPARE(captureGroups(callRecordPatternText, text), groups);
    if (!groups.isEmpty()) {
        const CallRecord record = CallRecord::fromGroups(groups, u"000001"_s);
        QCOMPARE(record.ringType, groups[5]);
        QCOMPARE(record.ringNumber, groups[6]);
        QCOMPARE(record.number, groups[8]);
        QCOMPARE(record.name, groups[9]);
        QCOMPARE(record.unitNumber, u"000001"_s);
        QVERIFY(text.contains(firstMatch(callRecordPatternText, text)));
        // Every matching row has a record that begins with 01, so a header in front must stay out
        // of the match.
        QVERIFY(firstMatch(callRecordPatternText, text).startsWith(u"01 "));
    }
}

void TestRecords::detailRecord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("groups");

    const QString spaces13(13, u' ');
    QTest::newRow("thirteen spaces") << u"01 N"_s + spaces13 + u"01/01 12:00:00"_s
                                     << QStringList{u"01"_s, u"N"_s, u"01/01 12:00:00"_s};
    QTest::newRow("behind a header, CR LF after")
        << u"^^<U>000001$02 R"_s + spaces13 + u"12/31 23:59:59\r\n"_s
        << QStringList{u"02"_s, u"R"_s, u"12/31 23:59:59"_s};
    QTest::newRow("twelve spaces")
        << u"01 F"_s + QString(12, u' ') + u"01/01 12:00:00"_s << QStringList();
    QTest::newRow("fourteen spaces")
        << u"01 F"_s + QString(14, u' ') + u"01/01 12:00:00"_s << QStringList();
    QTest::newRow("unknown status") << u"01 X"_s + spaces13 + u"01/01 12:00:00"_s << QStringList();
}

void TestRecords::detailRecord()
{
    QFETCH(QString, text);
    QFETCH(QStringList, groups);
    QCOMPARE(captureGroups(detailRecordPatternText, text), groups);
    if (!groups.isEmpty()) {
        const DetailRecord record = DetailRecord::fromGroups(groups, u"u"_s);
        QCOMPARE(record.status, groups[1]);
        // Four characters up to the status, 13 spaces and 14 for date and time make 31, without
        // the header or the CR LF.
        QCOMPARE(firstMatch(detailRecordPatternText, text).size(), 31);
    }
}

void TestRecords::twoRecordsGiveTheFirst()
{
    const QString first = u"01 I S 0000 G A1 01/01 12:00 PM 555-0100       FIRST"_s;
    const QString second = u"02 O E 0001 B B2 02/02 01:00 AM 555-0199       SECOND"_s;
    const QString text = first + u"\r\n"_s + second + u"\r\n"_s;
    const QStringList groups = captureGroups(callRecordPatternText, text);
    // value() gives an empty string for a missing index, so a failed match ends in a failed
    // comparison and not in an access out of range.
    QCOMPARE(groups.value(0), u"01"_s);
    QCOMPARE(groups.value(9), u"FIRST"_s);
    QCOMPARE(firstMatch(callRecordPatternText, text), first);
}

void TestRecords::patternWithoutGroups()
{
    // The pattern matches but has no groups, so the list is empty just as for no match;
    // firstMatch() tells the two apart.
    QCOMPARE(captureGroups(u"\\d+"_s, u"abc 123"_s), QStringList());
    QCOMPARE(firstMatch(u"\\d+"_s, u"abc 123"_s), u"123"_s);
}

void TestRecords::patternThatDoesNotCompile()
{
    const QString broken = u"(\\d"_s;
    ConsoleCapture console;
    QCOMPARE(captureGroups(broken, u"12"_s), QStringList());
    // Checked before firstMatch() runs: captureGroups() fails without a word, and the one line
    // counted below comes from firstMatch().
    QCOMPARE(console.lines(), QStringList());
    QCOMPARE(firstMatch(broken, u"12"_s), QString());
    QCOMPARE(console.lines().size(), 1);
    QVERIFY(console.lines().first().startsWith(u"invalid regex: "));
    // The prefix alone is 15 characters, so a longer line says something after it.
    QVERIFY(console.lines().first().size() > 15);
}

void TestRecords::unitNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unitNumber");
    // QTest checks each value's type against its column, hence qsizetype(14) and not a plain 14 in
    // the rows.
    QTest::addColumn<qsizetype>("characters");

    // Five characters are skipped and the next six are the unit number: here ^^<U>, then 123456.
    QTest::newRow("header") << u"^^<U>123456<S>"_s << u"123456"_s << qsizetype(14);
    QTest::newRow("binary bytes") << QString::fromLatin1("^^<U>\x00\x81\xff\x01\x02\x03$", 12)
                                  << QString::fromLatin1("\x00\x81\xff\x01\x02\x03", 6)
                                  << qsizetype(12);
    // The five skipped are a, b, CR LF, c and d, so the field starts at e. Counting CR and LF
    // apart would start it at d.
    QTest::newRow("CR LF counts as one character")
        << u"ab\r\ncdefghijkl"_s << u"efghij"_s << qsizetype(13);
    // f, g, CR LF, h, i and j are six characters but seven QChars, so the result is longer than
    // six.
    QTest::newRow("CR LF inside the field")
        << u"abcdefg\r\nhijkl"_s << u"fg\r\nhij"_s << qsizetype(13);
    QTest::newRow("lone CR counts alone") << u"abcdefg\rhijkl"_s << u"fg\rhij"_s << qsizetype(13);
    // A text that ends inside the field gives what is left after the first five, here three
    // characters.
    QTest::newRow("too short") << u"abcdefgh"_s << u"fgh"_s << qsizetype(8);
}

void TestRecords::unitNumber()
{
    QFETCH(QString, text);
    QFETCH(QString, unitNumber);
    QFETCH(qsizetype, characters);
    QCOMPARE(unitNumberOf(text), unitNumber);
    QCOMPARE(characterCount(text), characters);
}

CIDRELAY_TEST_MAIN(TestRecords)
#include "tst_records.moc"
