// SPDX-License-Identifier: MIT
#include "common/console.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {
// Sends printed lines to standard output or, while captures exist, to the newest of them. The
// mutex guards the capture list, the lines collected and the write itself, so lines printed
// together stay together.
std::mutex consoleMutex;
// The innermost capture is the last one.
std::vector<ConsoleCapture*> captures;
} // namespace

void printLine(const QString& line)
{
    printLines({line});
}

void printLines(const QStringList& lines)
{
    const std::lock_guard lock(consoleMutex);
    if (!captures.empty()) {
        captures.back()->m_lines.append(lines);
        return;
    }
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

ConsoleCapture::ConsoleCapture()
{
    const std::lock_guard lock(consoleMutex);
    captures.push_back(this);
}

ConsoleCapture::~ConsoleCapture()
{
    const std::lock_guard lock(consoleMutex);
    // Removes by address, not from the end, so captures may be destroyed in any order.
    std::erase(captures, this);
}

QStringList ConsoleCapture::lines() const
{
    const std::lock_guard lock(consoleMutex);
    return m_lines;
}
