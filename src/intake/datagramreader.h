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

#include <atomic>
#include <mutex>
#include <optional>

struct sockaddr_storage;

class DatagramQueue;
class QSocketNotifier;

// Owns the UDP socket and drains it into the queue: on whichever thread calls drain(), and on
// its own (reader) thread whenever the descriptor it watches becomes readable, so the kernel's
// receive buffer never fills while the main thread is busy handling records. Datagrams from
// senders that are not allowed are refused here, before anything else sees them; the datagrams
// the kernel dropped are counted here too.
class DatagramReader : public QObject
{
    Q_OBJECT

public:
    // Puts every datagram read into `queue`; paces its lines by `clock`.
    DatagramReader(DatagramQueue& queue, IntakeClock clock);
    ~DatagramReader() override;

    // Binds `port` on all interfaces, asking for a receive buffer of `receiveBufferBytes`.
    Outcome bind(quint16 port, int receiveBufferBytes);
    // The bound socket; -1 before.
    int descriptor() const { return m_descriptor; }
    // On the reader thread: from now on, drains the socket whenever `watched` is readable, or,
    // when `watched` is -1, whenever the socket itself is.
    void startReading(int watched);
    // Only datagrams from `senders` go into the queue from now on (any thread).
    void allowSenders(const AllowedSenders& senders);
    // Reads every datagram waiting (any thread); true when the queue was empty before and is
    // not any more, so its taker needs waking.
    bool drain();
    // Tells the refusals and drops whose lines were held back (at the end; any thread).
    void tellUntold();
    quint16 localPort() const { return m_port; }

Q_SIGNALS:
    // Datagrams are waiting in the queue, which was empty before (from the reader thread).
    void datagramsWaiting();
    // Datagrams were refused for their sender; `total` since start.
    void datagramsRefused(quint64 total, const QString& lastSender);
    // The kernel dropped datagrams for the socket; `total` since start.
    void datagramsDropped(quint64 total);

private:
    // What a drain or a look at the lines found to tell, told after the lock is let go, so
    // whoever hears it may call back in.
    struct News
    {
        std::optional<quint64> dropped;
        std::optional<std::pair<quint64, QString>> refused;
        bool keepTelling = false;
    };
    // Drains on the reader thread and wakes the queue's taker when it needs waking.
    void drainHere();
    // Whether the sender of a datagram is not allowed, which is then counted; under m_reading.
    bool refused(const sockaddr_storage& from);
    // Reads the kernel's drop counter; a line when one is due.
    void countDrops(LinePace::TimePoint now, News& news);
    void tell(const News& news);
    // Tells what was held back and has become due (the reader thread's timer).
    void tellDue();
    // Keeps the timer of tellDue running while anything is held back (reader thread).
    void keepTelling();
    bool holdsUntold() const;

    DatagramQueue& m_queue;
    IntakeClock m_clock;
    int m_descriptor = -1;
    quint16 m_port = 0;
    QSocketNotifier* m_watch = nullptr;
    // One reader at a time: what is read goes into the queue in the order it was read.
    mutable std::mutex m_reading;
    // Room for the longest datagram UDP carries.
    QByteArray m_buffer{64 * 1024, Qt::Uninitialized};
    AllowedSenders m_allowed;
    SenderRefusals m_refusals;
    quint64 m_refusalsSignalled = 0;
    std::optional<KernelDrops> m_drops;
    QTimer m_tellTimer;
    // Whether the timer runs, for the other threads.
    std::atomic<bool> m_telling = false;
};
