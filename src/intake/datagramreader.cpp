// SPDX-License-Identifier: MIT
#include "intake/datagramreader.h"

#include "intake/datagramqueue.h"

#include "common/console.h"

#include <QSocketNotifier>
#include <QUdpSocket>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// In a long burst, the drop counter is read between this many datagrams as well.
constexpr int datagramsBetweenCounts = 256;
} // namespace

DatagramReader::DatagramReader(DatagramQueue& queue, IntakeClock clock)
    : m_queue(queue), m_clock(std::move(clock)), m_tellTimer(this)
{
    // Lines held back are told once due; senders quiet for a minute are forgotten.
    m_tellTimer.setInterval(KernelDrops::lineInterval);
    connect(&m_tellTimer, &QTimer::timeout, this, &DatagramReader::tellDue);
}

DatagramReader::~DatagramReader()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Outcome DatagramReader::bind(quint16 port, int receiveBufferBytes)
{
    QUdpSocket socket;
    // Exclusive: a second program on the same port must fail here rather than share
    // (and silently split) the unit's datagrams.
    if (!socket.bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress))
        return Outcome::failure(socket.errorString());
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBufferBytes);
    // Linux reports twice the size it grants, for its own bookkeeping.
    const int granted =
        socket.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt() / 2;
    if (granted < receiveBufferBytes) {
        printLine(u"UDP receive buffer: %1 bytes granted of %2 asked; a burst may be dropped "
                  u"(raise net.core.rmem_max, see the README)."_s.arg(granted)
                      .arg(receiveBufferBytes));
    }
    // The socket is read by two threads; Qt's socket belongs to one. A descriptor of our own
    // keeps the bound (non-blocking) socket open once Qt's closes.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = ::fcntl(int(socket.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (m_descriptor < 0)
        return Outcome::failure(QString::fromLocal8Bit(std::strerror(errno)));
    m_port = socket.localPort();
    m_drops.emplace(KernelDrops::counterOf(m_descriptor));
    return Outcome::success();
}

void DatagramReader::startReading(int watched)
{
    if (m_watch || m_descriptor < 0)
        return;
    const bool watchesSocket = watched < 0;
    m_watch =
        new QSocketNotifier(watchesSocket ? m_descriptor : watched, QSocketNotifier::Read, this);
    connect(m_watch, &QSocketNotifier::activated, this, &DatagramReader::drainHere);
    if (watchesSocket)
        drainHere();
}

void DatagramReader::drainHere()
{
    if (drain())
        Q_EMIT datagramsWaiting();
}

void DatagramReader::allowSenders(const AllowedSenders& senders)
{
    const std::lock_guard lock(m_reading);
    m_allowed = senders;
}

bool DatagramReader::drain()
{
    bool nowWaiting = false;
    News news;
    {
        const std::lock_guard lock(m_reading);
        if (m_descriptor < 0)
            return false;
        int sinceCount = 0;
        bool anyRead = false;
        sockaddr_storage from{};
        // Read until none is left, without asking first whether one waits and how long it is:
        // each question is a system call of its own. A datagram is never longer than the buffer.
        for (;;) {
            socklen_t fromSize = sizeof from;
            const ssize_t size = ::recvfrom(m_descriptor, m_buffer.data(), size_t(m_buffer.size()),
                                            0, reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (size < 0 && errno == EINTR)
                continue;
            if (size < 0)
                break;
            anyRead = true;
            if (!refused(from) && m_queue.push(QByteArray(m_buffer.constData(), qsizetype(size))))
                nowWaiting = true;
            if (++sinceCount == datagramsBetweenCounts) {
                countDrops(m_clock(), news);
                sinceCount = 0;
            }
        }
        // The kernel drops only while datagrams wait, and those would have been read.
        if (anyRead)
            countDrops(m_clock(), news);
        if (m_refusals.total() != m_refusalsSignalled) {
            m_refusalsSignalled = m_refusals.total();
            news.refused.emplace(m_refusalsSignalled, m_refusals.lastSender().toString());
        }
        news.keepTelling = holdsUntold();
    }
    tell(news);
    return nowWaiting;
}

bool DatagramReader::refused(const sockaddr_storage& from)
{
    // The sender's address is made only where a list of senders asks about it.
    if (m_allowed.allowsEveryone())
        return false;
    const QHostAddress sender(reinterpret_cast<const sockaddr*>(&from));
    if (m_allowed.allows(sender))
        return false;
    m_refusals.refuse(sender, m_clock());
    return true;
}

void DatagramReader::countDrops(LinePace::TimePoint now, News& news)
{
    if (m_drops && m_drops->check(now))
        news.dropped = m_drops->total();
}

void DatagramReader::tell(const News& news)
{
    if (news.dropped)
        Q_EMIT datagramsDropped(*news.dropped);
    if (news.refused)
        Q_EMIT datagramsRefused(news.refused->first, news.refused->second);
    // The timer of the lines belongs to the reader thread.
    if (news.keepTelling && !m_telling)
        QMetaObject::invokeMethod(this, &DatagramReader::keepTelling, Qt::AutoConnection);
}

void DatagramReader::tellDue()
{
    News news;
    {
        const std::lock_guard lock(m_reading);
        const LinePace::TimePoint now = m_clock();
        countDrops(now, news);
        if (m_drops)
            m_drops->tellDue(now);
        m_refusals.tellDue(now);
    }
    tell(news);
    keepTelling();
}

bool DatagramReader::holdsUntold() const
{
    return !m_refusals.idle() || (m_drops && m_drops->holdsUntold());
}

void DatagramReader::keepTelling()
{
    bool needed = false;
    {
        const std::lock_guard lock(m_reading);
        needed = holdsUntold();
    }
    if (needed && !m_tellTimer.isActive())
        m_tellTimer.start();
    else if (!needed)
        m_tellTimer.stop();
    m_telling = needed;
}

void DatagramReader::tellUntold()
{
    News news;
    {
        const std::lock_guard lock(m_reading);
        countDrops(m_clock(), news);
        if (m_drops)
            m_drops->tellUntold();
        m_refusals.tellUntold();
    }
    tell(news);
}
