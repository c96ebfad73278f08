// SPDX-License-Identifier: MIT
#include "recordlines.h"

#include "calllog/calllog.h"

using namespace Qt::StringLiterals;

namespace {

// Builds numbered call records and the request targets they lead to from one padded number, so a
// printed answer can be traced to its record. The check then walks the printed lines once,
// counting rows and answers together.
QByteArray numberOf(int record)
{
    return "555-01" + QByteArray::number(record).rightJustified(2, '0');
}

} // namespace

QByteArray numberedCallRecord(int record)
{
    return "^^<U>000001$01 I S 0000 G A1 01/01 12:00 PM " + numberOf(record) + "       CALLER\r\n";
}

QString answerToNumberedCall(int record)
{
    // The number as the record pads it, percent-encoded.
    return u"/in?p=%1%20%20%20%20%20%20%20"_s.arg(QString::fromLatin1(numberOf(record)));
}

QStringList answersBeforeTheirRows(const QStringList& printed, const QStringList& answers)
{
    QStringList faults;
    QList<int> seen(answers.size(), 0);
    int rows = 0;
    for (const QString& line : printed) {
        if (line == insertedLine || line == notInsertedLine) {
            ++rows;
            continue;
        }
        const qsizetype record = answers.indexOf(line);
        if (record < 0)
            continue;
        // Index 2 is the third record, so its answer needs three rows before it: 2 rows is a
        // fault, 3 is not. Just the first sighting is checked for order; repeats are reported
        // below.
        if (++seen[record] == 1 && rows <= record)
            faults.append(
                u"the answer of record %1 came after %2 row lines"_s.arg(record + 1).arg(rows));
    }
    for (qsizetype record = 0; record < answers.size(); ++record) {
        if (seen[record] != 1)
            faults.append(
                u"the answer of record %1 came %2 times"_s.arg(record + 1).arg(seen[record]));
    }
    return faults;
}
