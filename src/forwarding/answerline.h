// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The most of an answer that is read; the rest is not.
inline constexpr qsizetype maxAnswerBytes = 1024 * 1024;
// The most of an answer that is printed.
inline constexpr qsizetype maxPrintedAnswerBytes = 64 * 1024;

// The line printed for a service's answer: its body as UTF-8 text, at most
// maxPrintedAnswerBytes of it, followed, when more was left out, by how much. `body` is what was
// read of the answer, `totalBytes` the answer's whole size, or -1 when reading stopped before
// its end and the size is unknown. Nothing when the body is not UTF-8 text.
std::optional<QString> answerLine(const QByteArray& body, qint64 totalBytes);
