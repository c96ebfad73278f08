// SPDX-License-Identifier: MIT
#pragma once

#include "common/outcome.h"
#include "intake/allowedsenders.h"
#include "intake/kerneldrops.h"
#include "intake/linepace.h"
#include "intake/senderrefusals.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <optional>

class DatagramQueue;
class QUdpSocket;

// Owns the UDP socket on the reader thread and drains it as soon as datagrams arrive, so the
// kernel's receive buffer never fills while the main thread is busy handling records. Datagrams
// from senders that are not allowed are refused here, before anything else sees them; the
// datagrams the kernel dropped are counted here too.
class DatagramReader : public QObject
{
    Q_OBJECT

public:
    // Puts every datagram read into `queue`; paces its lines by `clock`.
    DatagramReader(DatagramQueue& queue, IntakeClock clock);

    // Binds `port` on all interfaces, asking for a receive buffer of `receiveBufferBytes`.
    Outcome bind(quint16 port, int receiveBufferBytes);
    // From now on, every datagram goes into the queue, in arrival order.
    void startReading();
    // Only datagrams from `senders` go into the queue from now on.
    void allowSenders(const AllowedSenders& senders) { m_allowed = senders; }
    // Tells the refusals and drops whose lines were held back (at the end).
    void tellUntold();
    quint16 localPort() const;

Q_SIGNALS:
    // Datagrams are waiting in the queue, which was empty before.
    void datagramsWaiting();
    // Datagrams were refused for their sender; `total` since start.
    void datagramsRefused(quint64 total, const QString& lastSender);
    // The kernel dropped datagrams for the socket; `total` since start.
    void datagramsDropped(quint64 total);

private:
    void drain();
    // Reads the kernel's drop counter; a line when one is due.
    void countDrops(LinePace::TimePoint now);
    // Tells what was held back and has become due.
    void tellDue();
    // Keeps the timer of tellDue running while anything is held back.
    void keepTelling();

    DatagramQueue& m_queue;
    IntakeClock m_clock;
    QUdpSocket* m_socket = nullptr;
    // Room for the longest datagram UDP carries.
    QByteArray m_buffer{64 * 1024, Qt::Uninitialized};
    AllowedSenders m_allowed;
    SenderRefusals m_refusals;
    quint64 m_refusalsSignalled = 0;
    std::optional<KernelDrops> m_drops;
    QTimer m_tellTimer;
};
