#pragma once

#include "common/outcome.h"

#include <QByteArray>
#include <QObject>

class QUdpSocket;

// Owns the UDP socket on the reader thread and drains it as soon as datagrams arrive, so the
// kernel's receive buffer never fills while the main thread is busy handling records.
class DatagramReader : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Binds `port` on all interfaces, asking for a receive buffer of `receiveBufferBytes`.
    Outcome bind(quint16 port, int receiveBufferBytes);
    // From now on, every datagram is passed on by datagramRead, in arrival order.
    void startReading();
    quint16 localPort() const;

Q_SIGNALS:
    void datagramRead(const QByteArray& bytes);

private:
    void drain();

    QUdpSocket* m_socket = nullptr;
};
