// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// Writes one line to standard output, whole and flushed; safe from any thread, so lines from
// request completions never interleave.
void printLine(const QString& line);
// Writes lines together, in one write.
void printLines(const QStringList& lines);

// While one exists, printed lines are collected here instead of written (for tests). Captures
// nest: the newest one collects, and the one before takes over again when it goes.
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    QStringList lines() const;

private:
    friend void printLines(const QStringList& lines);
    QStringList m_lines;
};
