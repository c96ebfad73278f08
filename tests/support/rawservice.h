// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A web service on 127.0.0.1 that answers every request with the same bytes, whatever they are,
// for tests of how the client reads answers and keeps connections. It records each request as
// it arrived (request line and header fields) and on which connection.
class RawService : public QObject
{
    Q_OBJECT

public:
    explicit RawService(QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");
    ~RawService() override;

    QUrl url(const QString& pathAndQuery = QStringLiteral("/in?x=1")) const;
    quint16 port() const { return m_server.serverPort(); }

    // The answer to later requests.
    void setAnswer(QByteArray answer) { m_answer = std::move(answer); }
    // Written in pieces of this many bytes, each flushed on its own.
    void setPieces(qsizetype bytes) { m_piece = bytes; }
    // The connection is closed once the answer is written.
    void setCloseAfterAnswer(bool close) { m_closeAfterAnswer = close; }
    // The connection is closed without an answer when its `nth` request arrives (0: never), as
    // a service does whose keep-alive timer fires just then.
    void setCloseOnRequest(int nth) { m_closeOnRequest = nth; }

    struct Request
    {
        QByteArray head; // the request line and header fields, up to the empty line
        int connection = 0;
    };
    QList<Request> requests() const { return m_requests; }
    int connections() const { return m_connectionCount; }
    // Closes every open connection, as a service does that ends its idle ones.
    void closeConnections();

private:
    void read(QTcpSocket* socket);

    QTcpServer m_server;
    QByteArray m_answer;
    qsizetype m_piece = 0;
    bool m_closeAfterAnswer = false;
    int m_closeOnRequest = 0;
    QHash<QTcpSocket*, QByteArray> m_received;
    QHash<QTcpSocket*, int> m_numbers;
    QHash<QTcpSocket*, int> m_requestsOn;
    QList<Request> m_requests;
    int m_connectionCount = 0;
};
