// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>

// Times as the relay writes them for every record, formatted by hand: Qt's general formatter
// goes through the locale and a format parser and costs more than the rest of a record's
// bookkeeping. Each gives exactly the text Qt gives for the same format.

// "HH:mm:ss" of `secondsOfDay`; empty outside 0 to 86399.
QString clockText(int secondsOfDay);

// `time` in UTC as Qt::ISODateWithMs writes it ("2026-12-16T02:07:40.123Z"); empty when the
// time is not valid.
QString isoUtcText(const QDateTime& time);
