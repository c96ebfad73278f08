// SPDX-License-Identifier: MIT
#include "httprecorder.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Receives HTTP requests over loopback, records them and sends back whichever answer is configured
// at that moment. A new connection goes through accept(), which routes its incoming bytes to
// readFrom(); that cuts complete requests out of the stream, stores each, has answer() reply and
// then emits requestReceived(). The setters choose the kind of answer by changing shared fields
// that answer() reads afresh for each request. Everything runs from Qt signals and timers, so
// nothing is read or answered unless the event loop of this object's thread runs.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Bytes of a connection not yet taken up by a complete request.
const char* const pendingProperty = "httpRecorderPending";

} // namespace

QByteArray HttpRecorder::Request::header(const QByteArray& name) const
{
    for (const auto& [fieldName, value] : headers) {
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells an absent field from one with an empty value, for which header() gives the same result.
// readFrom() needs the difference to reject an empty Content-Length.
bool HttpRecorder::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpRecorder::HttpRecorder(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpRecorder::accept);
    // Room for every connection a burst opens at once: the default backlog of 50 would make
    // further ones wait a second for their retry.
    m_server.setListenBacklogSize(1024);
    // Qt stops accepting once this many connections wait for nextPendingConnection(), so its own
    // limit is raised along with the backlog.
    m_server.setMaxPendingConnections(1024);
    // Port 0 lets the system pick a free one. On failure the object lives on with isListening()
    // false and port() 0.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qWarning("HttpRecorder: cannot listen on 127.0.0.1: %s",
                 qPrintable(m_server.errorString()));
}

HttpRecorder::~HttpRecorder() = default;

QString HttpRecorder::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QUrl HttpRecorder::url(const QString& pathAndQuery) const
{
    return QUrl(baseUrl() + pathAndQuery, QUrl::StrictMode);
}

// Also switches off the echo, long and trickle modes. Their setters call this first and then set
// their own field, so one mode at most is on. Delay and silence stay as they are.
void HttpRecorder::setResponse(int status, const QByteArray& body,
                               const QList<QPair<QByteArray, QByteArray>>& headers)
{
    m_status = status;
    m_body = body;
    m_headers = headers;
    m_longBodySize = -1;
    m_trickle = std::chrono::milliseconds(0);
    m_echoTarget = false;
}

void HttpRecorder::setEchoTarget()
{
    setResponse(200, {});
    m_echoTarget = true;
}

void HttpRecorder::setLongResponse(qint64 size)
{
    setResponse(200, {});
    m_longBodySize = size;
}

void HttpRecorder::setTrickle(std::chrono::milliseconds interval)
{
    setResponse(200, {});
    m_trickle = interval;
}

void HttpRecorder::trickle(QTcpSocket* socket)
{
    // The socket owns the timer, so the dripping ends when the connection is deleted.
    auto* drip = new QTimer(socket);
    connect(drip, &QTimer::timeout, socket, [this, socket] {
        socket->write("x");
        ++m_trickled;
    });
    drip->start(m_trickle);
}

void HttpRecorder::sendLongBody(QTcpSocket* socket, qint64 size)
{
    // The next piece whenever the socket has sent all it held.
    const auto remaining = std::make_shared<qint64>(size);
    // Queues at most 64 KiB, and only once the socket's buffer is empty. A size of 150000 goes out
    // as 65536, 65536 and 18928 bytes. The count is shared because connect() keeps its own copy of
    // the lambda, and both copies must count down the same number.
    const auto refill = [socket, remaining] {
        if (socket->bytesToWrite() > 0 || *remaining <= 0)
            return;
        const qint64 piece = std::min<qint64>(64 * 1024, *remaining);
        *remaining -= piece;
        socket->write(QByteArray(piece, 'x'));
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    // Does nothing while the header is still queued; the bytesWritten signal for the header then
    // starts the body.
    refill();
}

bool HttpRecorder::setRefusing(bool refusing)
{
    if (!refusing)
        return m_server.isListening() || m_server.listen(QHostAddress::LocalHost, m_port);
    // The port can be read only while listening. The check keeps a repeated call from overwriting
    // the remembered port with 0.
    if (m_server.isListening())
        m_port = m_server.serverPort();
    // Closing the server leaves accepted connections open, hence the loop below. It comes first so
    // that an aborted client cannot connect again straight away.
    m_server.close();
    // Sockets from nextPendingConnection() are children of the server, so no separate list of them
    // is needed.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
        socket->abort();
    return true;
}

void HttpRecorder::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied until it
    // yields null.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpRecorder::readFrom(QTcpSocket* socket)
{
    // A request may arrive in several reads. The unfinished rest is kept as a property of the
    // socket and so disappears with it.
    QByteArray pending = socket->property(pendingProperty).toByteArray() + socket->readAll();
    // One read may also hold several requests; each turn takes one complete request off the front.
    for (;;) {
        const qsizetype headerEnd = pending.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        const QList<QByteArray> lines = pending.first(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        // value() gives an empty array for a missing part, so a short request line is recorded
        // rather than read out of bounds.
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        request.version = requestLine.value(2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon or without a name are left out of the list, though raw still
            // has them. Only the first colon separates: "Host: a:1" gives the value "a:1".
            if (colon > 0)
                request.headers.append({line.first(colon), line.mid(colon + 1).trimmed()});
        }
        bool validLength = true;
        const qsizetype bodyLength = request.hasHeader("Content-Length")
                                         ? request.header("Content-Length").toLongLong(&validLength)
                                         : 0;
        // A length such as "abc" or -1 leaves no way to find where the next request starts, so the
        // connection is dropped and the request is not recorded.
        if (!validLength || bodyLength < 0) {
            socket->abort();
            return;
        }
        // The 4 is the CR LF CR LF itself. For "POST /in HTTP/1.1", "Content-Length: 2" and the
        // body "hi", headerEnd is 36 and total 42.
        const qsizetype total = headerEnd + 4 + bodyLength;
        // The body is still incomplete: nothing has been removed, and the header is parsed again
        // when more bytes come.
        if (pending.size() < total)
            break;
        request.body = pending.mid(headerEnd + 4, bodyLength);
        request.raw = pending.first(total);
        pending.remove(0, total);
        // Recorded before the signal, so a slot already finds the request in requests(). As the
        // answer is composed before it too, a slot that calls setResponse() affects later requests
        // only.
        m_requests.append(request);
        answer(socket, request);
        Q_EMIT requestReceived(request);
    }
    socket->setProperty(pendingProperty, pending);
}

void HttpRecorder::answer(QTcpSocket* socket, const Request& request)
{
    if (m_silent)
        return;
    const QByteArray body = m_echoTarget ? request.target : m_body;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(m_status) + ' ' +
                          reasonPhrase(m_status) + "\r\nContent-Type: text/plain; charset=utf-8";
    for (const auto& [name, value] : m_headers)
        response += "\r\n" + name + ": " + value;
    // 2^40 bytes, a length one byte per tick does not reach, so the client keeps waiting for more.
    constexpr qint64 neverEnding = qint64(1) << 40;
    // A long size of 0 still counts as long, since -1 means off. In both special modes body is
    // empty, and what follows the header is written separately.
    const qint64 length = m_trickle.count() > 0 ? neverEnding
                          : m_longBodySize >= 0 ? m_longBodySize
                                                : body.size();
    response += "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n" + body;
    if (m_trickle.count() > 0) {
        socket->write(response);
        trickle(socket);
        return;
    }
    if (m_longBodySize >= 0) {
        socket->write(response);
        sendLongBody(socket, m_longBodySize);
        return;
    }
    if (m_delay.count() <= 0) {
        socket->write(response);
        return;
    }
    // The text is captured now, so later setters do not change it. With the socket as context, the
    // write is dropped if the connection is deleted first.
    QTimer::singleShot(m_delay, socket, [socket, response] { socket->write(response); });
}
