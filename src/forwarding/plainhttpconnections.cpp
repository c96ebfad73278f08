// SPDX-License-Identifier: MIT
#include "forwarding/plainhttpconnections.h"

#include "forwarding/requestlines.h"

#include <QTcpSocket>

#include <sys/socket.h>

#include <cerrno>

namespace {

// A waiting connection is still open and quiet: the service has neither closed it nor written
// to it. Asked of the socket itself, so that a close that arrived since the last look at the
// event loop is seen before a request goes out on it.
bool stillOpen(QTcpSocket* socket)
{
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0)
        return false;
    char byte = 0;
    const ssize_t peeked =
        ::recv(static_cast<int>(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

} // namespace

PlainHttpConnections::PlainHttpConnections(QObject* parent) : QObject(parent)
{
    m_idleTimer.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(idleLimit) / 2);
    connect(&m_idleTimer, &QTimer::timeout, this, &PlainHttpConnections::closeIdle);
}

QTcpSocket* PlainHttpConnections::take(const QString& key, const QString& host, quint16 port,
                                       Borrower* borrower)
{
    QTcpSocket* taken = nullptr;
    if (const auto waiting = m_waiting.find(key); waiting != m_waiting.end()) {
        std::vector<Waiting>& sockets = *waiting;
        // The one that waited least first: the likeliest still to be open at the other end.
        while (!sockets.empty() && !taken) {
            QTcpSocket* socket = sockets.back().socket;
            sockets.pop_back();
            if (stillOpen(socket))
                taken = socket;
            else
                discard(socket);
        }
    }
    if (!taken)
        taken = open(host, port);
    m_lent.insert(taken, borrower);
    return taken;
}

QTcpSocket* PlainHttpConnections::open(const QString& host, quint16 port)
{
    auto* socket = new QTcpSocket(this);
    // Its answer is read as it arrives and drained at once: this bounds what waits in memory.
    socket->setReadBufferSize(64 * 1024);
    connect(socket, &QAbstractSocket::connected, this, [this, socket] {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (Borrower* borrower = m_lent.value(socket))
            borrower->connectionOpened();
    });
    // Whatever the service does to a connection that carries no request ends it.
    connect(socket, &QIODevice::readyRead, this, [this, socket] {
        if (Borrower* borrower = m_lent.value(socket))
            borrower->bytesArrived();
        else
            drop(socket);
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        if (Borrower* borrower = m_lent.value(socket))
            borrower->connectionEnded(QAbstractSocket::RemoteHostClosedError);
        else
            drop(socket);
    });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) {
                if (Borrower* borrower = m_lent.value(socket))
                    borrower->connectionEnded(error);
            });
    socket->connectToHost(host, port);
    return socket;
}

void PlainHttpConnections::giveBack(const QString& key, QTcpSocket* socket)
{
    std::vector<Waiting>& sockets = m_waiting[key];
    if (static_cast<int>(sockets.size()) >= RequestLines::maxInFlightPerHost) {
        discard(socket);
        return;
    }
    m_lent.remove(socket);
    sockets.push_back({socket, std::chrono::steady_clock::now()});
    if (!m_idleTimer.isActive())
        m_idleTimer.start();
}

void PlainHttpConnections::discard(QTcpSocket* socket)
{
    m_lent.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void PlainHttpConnections::drop(QTcpSocket* socket)
{
    for (std::vector<Waiting>& sockets : m_waiting) {
        const auto found = std::find_if(sockets.begin(), sockets.end(),
                                        [socket](const Waiting& w) { return w.socket == socket; });
        if (found != sockets.end()) {
            sockets.erase(found);
            discard(socket);
            return;
        }
    }
}

void PlainHttpConnections::closeIdle()
{
    const auto limit = std::chrono::steady_clock::now() - idleLimit;
    for (auto waiting = m_waiting.begin(); waiting != m_waiting.end();) {
        std::vector<Waiting>& sockets = *waiting;
        // Oldest first: they were given back in order.
        while (!sockets.empty() && sockets.front().since <= limit) {
            QTcpSocket* socket = sockets.front().socket;
            sockets.erase(sockets.begin());
            socket->disconnect(this);
            socket->disconnectFromHost();
            socket->deleteLater();
        }
        waiting = sockets.empty() ? m_waiting.erase(waiting) : std::next(waiting);
    }
    if (m_waiting.isEmpty())
        m_idleTimer.stop();
}
