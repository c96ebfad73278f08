// SPDX-License-Identifier: MIT
// The line printed for a service's answer.
#include "forwarding/answerline.h"
#include "testenvironment.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Feeds answer bodies and their total sizes to answerLine() and compares the text it returns, or
// checks that it returns none. The rows cover whole answers, answers cut at the print limit and
// bodies that are not valid UTF-8.
class TestAnswerLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void line_data();
    void line();
};

void TestAnswerLine::line_data()
{
    QTest::addColumn<QByteArray>("body");
    // The size of the whole answer, which may exceed the body read so far; -1 when it is not
    // known.
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("printed");

    const QByteArray limit(maxPrintedAnswerBytes, 'a');
    // "é" is two bytes in UTF-8.
    const QByteArray straddling = QByteArray(maxPrintedAnswerBytes - 1, 'a') + "\xC3\xA9" + "b";

    QTest::newRow("short text") << QByteArray("thanks") << qint64(6) << u"thanks"_s << true;
    // An empty answer still gives a line, an empty one, which differs from no line at all.
    QTest::newRow("empty") << QByteArray() << qint64(0) << QString() << true;
    QTest::newRow("UTF-8") << QByteArray("Jos\xC3\xA9") << qint64(5) << u"José"_s << true;
    // A lone E9 byte is "é" in Latin-1 but an unfinished character in UTF-8, so there is no line.
    QTest::newRow("not UTF-8") << QByteArray("Jos\xE9") << qint64(4) << QString() << false;
    QTest::newRow("exactly the limit")
        << limit << qint64(limit.size()) << QString::fromLatin1(limit) << true;
    QTest::newRow("one byte more")
        << limit + "b" << qint64(limit.size() + 1)
        << QString::fromLatin1(limit) + u" [answer cut: 1 bytes not shown]"_s << true;
    // The cut never splits a character.
    QTest::newRow("character across the limit")
        << straddling << qint64(straddling.size())
        << QString(maxPrintedAnswerBytes - 1, u'a') + u" [answer cut: 3 bytes not shown]"_s << true;
    // Reading stopped inside a character: the part read is still text.
    QTest::newRow("reading stopped, size announced")
        << straddling.first(maxPrintedAnswerBytes) << qint64(1000000)
        << QString(maxPrintedAnswerBytes - 1, u'a') +
               u" [answer cut: %1 bytes not shown]"_s.arg(1000000 - maxPrintedAnswerBytes + 1)
        << true;
    // One byte past the limit was read and more may follow, so the count is given as a lower
    // bound.
    QTest::newRow("reading stopped, size unknown")
        << limit + "b" << qint64(-1)
        << QString::fromLatin1(limit) + u" [answer cut: more than 1 bytes not shown]"_s << true;
    // The bad byte lies beyond what would be printed, yet it still rules out the line: the check
    // covers the whole body.
    QTest::newRow("not UTF-8 past the printed part")
        << limit + "\xFF" << qint64(limit.size() + 1) << QString() << false;
}

void TestAnswerLine::line()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, total);
    QFETCH(QString, expected);
    QFETCH(bool, printed);
    const std::optional<QString> line = answerLine(body, total);
    QCOMPARE(line.has_value(), printed);
    // Without a line there is nothing to dereference, and the row's expected text is not used.
    if (printed)
        QCOMPARE(*line, expected);
}

CIDRELAY_TEST_MAIN(TestAnswerLine)
#include "tst_answerline.moc"
