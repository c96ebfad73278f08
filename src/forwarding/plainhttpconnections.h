// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractSocket>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <vector>

class QTcpSocket;

// Connections of plain http kept open between requests, per host, so that a request finds its
// connection ready instead of opening one. A connection is lent to one request at a time and
// comes back only after a complete answer that lets it carry another. One that the service
// closes or writes to while it waits is dropped, and one that waited idleLimit is closed.
class PlainHttpConnections : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds idleLimit{60};

    explicit PlainHttpConnections(QObject* parent = nullptr);

    // Whom a connection lent out tells what happens to it. Its signals are connected once, when
    // it is opened, and reach the borrower through this rather than through connections made and
    // broken again for every request.
    class Borrower
    {
    public:
        // The connection being opened is open.
        virtual void connectionOpened() = 0;
        // Bytes arrived.
        virtual void bytesArrived() = 0;
        // The connection ended or failed.
        virtual void connectionEnded(QAbstractSocket::SocketError error) = 0;

    protected:
        ~Borrower() = default;
    };

    // A connection to `host`'s `port`, lent to `borrower` until it is given back or discarded: a
    // waiting one still open, or a new one being opened. `key` names the host and port (see
    // hostKey). The connections keep owning it.
    QTcpSocket* take(const QString& key, const QString& host, quint16 port, Borrower* borrower);
    // Keeps `socket`, whose last answer is complete, for the next request to `key`.
    void giveBack(const QString& key, QTcpSocket* socket);
    // Closes `socket`, lent out and of no further use.
    void discard(QTcpSocket* socket);

private:
    struct Waiting
    {
        QTcpSocket* socket;
        std::chrono::steady_clock::time_point since;
    };

    QTcpSocket* open(const QString& host, quint16 port);
    void drop(QTcpSocket* socket);
    void closeIdle();

    QHash<QString, std::vector<Waiting>> m_waiting;
    QHash<QTcpSocket*, Borrower*> m_lent;
    QTimer m_idleTimer;
};
