// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

#include <chrono>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks. It records every request as
// it arrived on the wire and answers each with the configured status and body, after the
// configured delay, or not at all while silent. Connections are kept alive.
class HttpRecorder : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // the request target exactly as sent, e.g. "/in?a=1"
        QByteArray version;
        QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
        QByteArray body;
        QByteArray raw; // request line, header fields and body, byte for byte

        // Value of the first header field of this name (case-insensitive), empty when absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    // Listens on a free port of 127.0.0.1.
    explicit HttpRecorder(QObject* parent = nullptr);
    ~HttpRecorder() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.isListening() ? m_server.serverPort() : m_port; }
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`, as text and as URL.
    QString baseUrl() const;
    QUrl url(const QString& pathAndQuery) const;

    QList<Request> requests() const { return m_requests; }

    // The answer to every later request (default 200 with an empty body), with these header
    // fields besides Content-Type and Content-Length.
    void setResponse(int status, const QByteArray& body,
                     const QList<QPair<QByteArray, QByteArray>>& headers = {});
    // The answer to every later request: status 200 with the request's own target as the body,
    // so that each answer tells which request it answers.
    void setEchoTarget();
    // The answer to every later request: status 200 with a body of `size` bytes of "x", sent a
    // piece at a time as the client takes it, so the server never holds it whole.
    void setLongResponse(qint64 size);
    // The answer to every later request: status 200 announcing a body far longer than will ever
    // come, then one byte of it every `interval`, for as long as the connection lasts.
    void setTrickle(std::chrono::milliseconds interval);
    // Bytes of trickled answers sent so far.
    qint64 trickledBytes() const { return m_trickled; }
    // Wait this long after a request has arrived before answering it.
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    // While silent, requests are recorded but never answered.
    void setSilent(bool silent) { m_silent = silent; }
    // While refusing, the port takes no connection and those open are closed, as when the
    // service is down; afterwards it listens on the same port again. False when it cannot.
    bool setRefusing(bool refusing);

Q_SIGNALS:
    void requestReceived(const HttpRecorder::Request& request);

private:
    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);

    QTcpServer m_server;
    QList<Request> m_requests;
    void sendLongBody(QTcpSocket* socket, qint64 size);
    void trickle(QTcpSocket* socket);

    int m_status = 200;
    QByteArray m_body;
    bool m_echoTarget = false;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_longBodySize = -1;
    std::chrono::milliseconds m_trickle{0};
    qint64 m_trickled = 0;
    std::chrono::milliseconds m_delay{0};
    bool m_silent = false;
    // The port to listen on again after refusing.
    quint16 m_port = 0;
};
