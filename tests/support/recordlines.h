// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// Records sent to a relay whose service answers each request with its target (see
// HttpRecorder::setEchoTarget): record n (from 0) holds the number 555-01nn.
QByteArray numberedCallRecord(int record);
// The answer to the request of record n through the template "<base>/in?p=%Phone".
QString answerToNumberedCall(int record);

// What is out of order in `printed`, one text per record: the answer of record n (the n-th sent,
// whose row is the n-th handed to the call log) must come after the line of its row, the
// n-th "Inserted to log." or "Failed to insert to log.", and come once. Empty when all is well.
QStringList answersBeforeTheirRows(const QStringList& printed, const QStringList& answers);
