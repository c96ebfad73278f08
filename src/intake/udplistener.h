#pragma once

#include "common/outcome.h"

#include <QByteArray>
#include <QObject>
#include <QThread>

class DatagramReader;

// The UDP socket of the caller-ID intake. A reader thread keeps the socket drained; each
// datagram is delivered by datagramReceived on the listener's own (main) thread, one at a
// time and in arrival order.
class UdpListener : public QObject
{
    Q_OBJECT

public:
    // A unit with many lines sends dozens of records at once; ask for room for thousands.
    static constexpr int defaultReceiveBufferBytes = 4 * 1024 * 1024;

    explicit UdpListener(QObject* parent = nullptr);
    ~UdpListener() override;

    // Binds the port on all interfaces.
    Outcome bind(quint16 port, int receiveBufferBytes = defaultReceiveBufferBytes);
    // Begins continuous reception.
    void startReceiving();
    // The bound port (useful when bound to port 0).
    quint16 localPort() const;

Q_SIGNALS:
    void datagramReceived(const QByteArray& bytes);

private:
    QThread m_thread;
    DatagramReader* m_reader;
};
