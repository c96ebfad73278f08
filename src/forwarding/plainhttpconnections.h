// SPDX-License-Identifier: MIT
#pragma once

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

    // A connection to `host`'s `port`, owned by the caller: a waiting one still open, or a new
    // one being opened. `key` names the host and port (see hostKey).
    QTcpSocket* take(const QString& key, const QString& host, quint16 port);
    // Keeps `socket`, whose last answer is complete, for the next request to `key`.
    void giveBack(const QString& key, QTcpSocket* socket);

private:
    struct Waiting
    {
        QTcpSocket* socket;
        std::chrono::steady_clock::time_point since;
    };

    void drop(QTcpSocket* socket);
    void closeIdle();

    QHash<QString, std::vector<Waiting>> m_waiting;
    QTimer m_idleTimer;
};
