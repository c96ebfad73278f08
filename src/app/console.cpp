/*
 * Writes lines to standard output, or appends them to the active ConsoleCapture while there is
 * one; a single mutex guards both paths.
 */
#include "app/console.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex consoleMutex;
ConsoleCapture* activeCapture = nullptr;
} // namespace

void printLine(const QString& line)
{
    const std::lock_guard lock(consoleMutex);
    if (activeCapture) {
        activeCapture->m_lines.append(line);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // Into a pipe or file stdout is fully buffered, so without this lines would appear late.
    std::fflush(stdout);
}

ConsoleCapture::ConsoleCapture()
{
    const std::lock_guard lock(consoleMutex);
    activeCapture = this;
}

ConsoleCapture::~ConsoleCapture()
{
    const std::lock_guard lock(consoleMutex);
    activeCapture = nullptr;
}

QStringList ConsoleCapture::lines() const
{
    const std::lock_guard lock(consoleMutex);
    // The copy is made before the lock is released, so later appends don't alter it.
    return m_lines;
}
