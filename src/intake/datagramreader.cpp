// SPDX-License-Identifier: MIT
#include "intake/datagramreader.h"

#include "intake/datagramqueue.h"

#include "common/console.h"

#include <QUdpSocket>
#include <QVariant>

#include <algorithm>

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

Outcome DatagramReader::bind(quint16 port, int receiveBufferBytes)
{
    m_socket = new QUdpSocket(this);
    // Exclusive: a second program on the same port must fail here rather than share
    // (and silently split) the unit's datagrams.
    if (!m_socket->bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress)) {
        const QString reason = m_socket->errorString();
        delete m_socket;
        m_socket = nullptr;
        return Outcome::failure(reason);
    }
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBufferBytes);
    // Linux reports twice the size it grants, for its own bookkeeping.
    const int granted =
        m_socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt() / 2;
    if (granted < receiveBufferBytes) {
        printLine(u"UDP receive buffer: %1 bytes granted of %2 asked; a burst may be dropped "
                  u"(raise net.core.rmem_max, see the README)."_s.arg(granted)
                      .arg(receiveBufferBytes));
    }
    m_drops.emplace(KernelDrops::counterOf(m_socket->socketDescriptor()));
    return Outcome::success();
}

void DatagramReader::startReading()
{
    connect(m_socket, &QUdpSocket::readyRead, this, &DatagramReader::drain);
    drain();
}

quint16 DatagramReader::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

void DatagramReader::drain()
{
    int sinceCount = 0;
    bool anyRead = false;
    QHostAddress sender;
    // Read until none is left, without asking first whether one waits and how long it is:
    // each question is a system call of its own. A datagram is never longer than the buffer.
    for (;;) {
        const qint64 size = m_socket->readDatagram(m_buffer.data(), m_buffer.size(), &sender);
        if (size < 0)
            break;
        anyRead = true;
        QByteArray bytes(m_buffer.constData(), size);
        if (!m_allowed.allows(sender))
            m_refusals.refuse(sender, m_clock());
        else if (m_queue.push(std::move(bytes)))
            Q_EMIT datagramsWaiting();
        if (++sinceCount == datagramsBetweenCounts) {
            countDrops(m_clock());
            sinceCount = 0;
        }
    }
    // The kernel drops only while datagrams wait, and those would have been read.
    if (anyRead)
        countDrops(m_clock());
    if (m_refusals.total() != m_refusalsSignalled) {
        m_refusalsSignalled = m_refusals.total();
        Q_EMIT datagramsRefused(m_refusalsSignalled, m_refusals.lastSender().toString());
    }
    keepTelling();
}

void DatagramReader::countDrops(LinePace::TimePoint now)
{
    if (m_drops && m_drops->check(now))
        Q_EMIT datagramsDropped(m_drops->total());
}

void DatagramReader::tellDue()
{
    const LinePace::TimePoint now = m_clock();
    countDrops(now);
    if (m_drops)
        m_drops->tellDue(now);
    m_refusals.tellDue(now);
    keepTelling();
}

void DatagramReader::keepTelling()
{
    const bool needed = !m_refusals.idle() || (m_drops && m_drops->holdsUntold());
    if (needed && !m_tellTimer.isActive())
        m_tellTimer.start();
    else if (!needed)
        m_tellTimer.stop();
}

void DatagramReader::tellUntold()
{
    countDrops(m_clock());
    if (m_drops)
        m_drops->tellUntold();
    m_refusals.tellUntold();
}
