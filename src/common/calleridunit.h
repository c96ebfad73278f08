// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

// What the networked caller-ID unit speaks: the UDP port it sends to and the patterns of its
// two record kinds, a call record and a line-status (detail) record.
inline constexpr quint16 callerIdPort = 3520;

inline const QString callRecordPatternText = QStringLiteral(
    R"((\d\d) ([IO]) ([ES]) (\d{4}) ([GB]) (.)(\d) (\d\d/\d\d \d\d:\d\d [AP]M) (.{8,15})(.*))");
inline const QString detailRecordPatternText =
    QStringLiteral(R"((\d\d) ([NFR]) {13}(\d\d/\d\d \d\d:\d\d:\d\d))");
