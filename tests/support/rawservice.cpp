// SPDX-License-Identifier: MIT
#include "rawservice.h"

#include <QTcpSocket>

// Sends canned bytes for each request head it reads, with the writing and closing controlled by
// the setters. Each connection gets a number, and three maps keyed by its socket hold that number,
// its unread bytes and its request count. read() does the work whenever bytes arrive.
RawService::RawService(QByteArray answer) : m_answer(std::move(answer))
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            m_numbers[socket] = ++m_connectionCount;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Entries must go with the socket: a later one at the same address would otherwise
            // inherit its bytes and count.
            connect(socket, &QObject::destroyed, this, [this, socket] {
                m_received.remove(socket);
                m_numbers.remove(socket);
                m_requestsOn.remove(socket);
            });
        }
    });
}

RawService::~RawService()
{
    // The connections go with the server, after this: they tell it nothing more.
    for (QTcpSocket* socket : m_numbers.keys())
        socket->disconnect(this);
}

QUrl RawService::url(const QString& pathAndQuery) const
{
    return QUrl(
        QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery));
}

void RawService::closeConnections()
{
    for (QTcpSocket* socket : m_numbers.keys())
        socket->disconnectFromHost();
}

void RawService::read(QTcpSocket* socket)
{
    QByteArray& received = m_received[socket];
    received += socket->readAll();
    while (received.contains("\r\n\r\n")) {
        const qsizetype end = received.indexOf("\r\n\r\n");
        // Keeps the CR LF of the last line but not the empty line: for "GET / HTTP/1.1" end is 14,
        // so 16 bytes are stored and 18 removed.
        m_requests.append({received.first(end + 2), m_numbers.value(socket)});
        received.remove(0, end + 4);
        // Counted before comparing, so the first request is 1 and a setting of 0 never matches.
        if (++m_requestsOn[socket] == m_closeOnRequest) {
            socket->disconnectFromHost();
            return;
        }
        const qsizetype piece = m_piece > 0 ? m_piece : std::max<qsizetype>(m_answer.size(), 1);
        for (qsizetype at = 0; at < m_answer.size(); at += piece) {
            socket->write(m_answer.mid(at, piece));
            // Hands each piece to the system before the next is queued; 10 bytes in pieces of 4 go
            // as 4, 4 and 2.
            socket->flush();
        }
        if (m_closeAfterAnswer) {
            socket->disconnectFromHost();
            return;
        }
    }
}
