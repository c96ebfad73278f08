// SPDX-License-Identifier: MIT
#pragma once

#include "common/outcome.h"
#include "intake/datagramqueue.h"
#include "intake/linepace.h"

#include <QByteArray>
#include <QObject>
#include <QThread>

#include <memory>

class AllowedSenders;
class DatagramReader;
class MainAwayWatch;
class QSocketNotifier;

// The UDP socket of the caller-ID intake. The main thread reads it whenever it waits for
// events; while the main thread is busy elsewhere, a reader thread reads it as datagrams come.
// So the kernel's receive buffer never fills, and a record at a shop's pace wakes only the
// thread that handles it. (Where the main thread's wait cannot be told apart, the reader thread
// reads every datagram.) Each datagram is delivered by datagramReceived on the listener's own
// (main) thread, one at a time and in arrival order. A burst is delivered a slice at a time, so
// timers, answers of the web service and the window go on between slices. Datagrams from
// senders that are not allowed never reach this thread; they and the datagrams the kernel
// dropped are counted.
class UdpListener : public QObject
{
    Q_OBJECT

public:
    // A unit with many lines sends dozens of records at once; ask for room for thousands.
    static constexpr int defaultReceiveBufferBytes = 4 * 1024 * 1024;
    // How long one slice of a burst may keep the thread.
    static constexpr std::chrono::milliseconds deliverySlice{10};

    // The lines about refused senders and dropped datagrams are paced by `clock`.
    explicit UdpListener(QObject* parent = nullptr,
                         IntakeClock clock = &std::chrono::steady_clock::now);
    ~UdpListener() override;

    // Binds the port on all interfaces.
    Outcome bind(quint16 port, int receiveBufferBytes = defaultReceiveBufferBytes);
    // Begins continuous reception: the reader thread watches before this returns.
    void startReceiving();
    // Only datagrams from `senders` are delivered from now on; the others are refused.
    void allowSenders(const AllowedSenders& senders);
    // Stops reading from the socket and closes it, then delivers every datagram already read.
    void stopReceiving();
    // The bound port (useful when bound to port 0).
    quint16 localPort() const;
    // Datagrams read and not yet delivered.
    qsizetype waitingCount() { return m_queue.size(); }

Q_SIGNALS:
    void datagramReceived(const QByteArray& bytes);
    // One slice of datagrams has been delivered; the events that are due run before the next.
    void sliceDelivered();
    // Datagrams were refused for their sender; `total` since start.
    void datagramsRefused(quint64 total, const QString& lastSender);
    // The kernel dropped datagrams before they could be read; `total` since start.
    void datagramsDropped(quint64 total);

private:
    void deliverSlice();
    void readHere();

    DatagramQueue m_queue;
    QThread m_thread;
    DatagramReader* m_reader;
    std::unique_ptr<MainAwayWatch> m_mainAway;
    QSocketNotifier* m_readable = nullptr;
    // The totals told last.
    quint64 m_refusedTold = 0;
    quint64 m_droppedTold = 0;
};
