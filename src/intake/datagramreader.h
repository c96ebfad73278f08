#pragma once

#include "common/outcome.h"

#include <QByteArray>
#include <QObject>

class DatagramQueue;
class QUdpSocket;

// Owns the UDP socket on the reader thread and drains it as soon as datagrams arrive, so the
// kernel's receive buffer never fills while the main thread is busy handling records.
class DatagramReader : public QObject
{
    Q_OBJECT

public:
    // Puts every datagram read into `queue`.
    explicit DatagramReader(DatagramQueue& queue) : m_queue(queue) {}

    // Binds `port` on all interfaces, asking for a receive buffer of `receiveBufferBytes`.
    Outcome bind(quint16 port, int receiveBufferBytes);
    // From now on, every datagram goes into the queue, in arrival order.
    void startReading();
    quint16 localPort() const;

Q_SIGNALS:
    // Datagrams are waiting in the queue, which was empty before.
    void datagramsWaiting();

private:
    void drain();

    DatagramQueue& m_queue;
    QUdpSocket* m_socket = nullptr;
};
