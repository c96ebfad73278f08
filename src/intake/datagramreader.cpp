#include "intake/datagramreader.h"

#include "intake/datagramqueue.h"

#include "common/console.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QVariant>

using namespace Qt::StringLiterals;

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
        printLine(u"UDP receive buffer: %1 bytes granted of %2 asked."_s.arg(granted).arg(
            receiveBufferBytes));
    }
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
    while (m_socket->hasPendingDatagrams()) {
        if (m_queue.push(m_socket->receiveDatagram().data()))
            Q_EMIT datagramsWaiting();
    }
}
