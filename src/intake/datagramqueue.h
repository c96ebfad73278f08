// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <deque>
#include <mutex>
#include <optional>

// Datagrams read from the socket and not yet handled, in arrival order; shared by the reader
// thread, which adds, and the main thread, which takes.
class DatagramQueue
{
public:
    // Adds a datagram; true when the queue was empty before, so the taker needs waking.
    bool push(QByteArray datagram)
    {
        const std::lock_guard lock(m_mutex);
        m_datagrams.push_back(std::move(datagram));
        return m_datagrams.size() == 1;
    }

    // The oldest datagram, or nothing when none is waiting.
    std::optional<QByteArray> take()
    {
        const std::lock_guard lock(m_mutex);
        if (m_datagrams.empty())
            return std::nullopt;
        QByteArray datagram = std::move(m_datagrams.front());
        m_datagrams.pop_front();
        return datagram;
    }

    qsizetype size()
    {
        const std::lock_guard lock(m_mutex);
        return qsizetype(m_datagrams.size());
    }

private:
    std::mutex m_mutex;
    std::deque<QByteArray> m_datagrams;
};
