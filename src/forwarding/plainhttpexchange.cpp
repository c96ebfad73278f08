// SPDX-License-Identifier: MIT
#include "forwarding/plainhttpexchange.h"

#include "forwarding/plainhttpconnections.h"

#include <QNetworkRequest>
#include <QTcpSocket>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr quint16 httpPort = 80;
// Read from the connection at a time: an answer longer than this arrives in several pieces.
constexpr qint64 readPieceBytes = 16 * 1024;

// The Host field: the host as the URL names it, with its port unless it is http's own.
QByteArray hostField(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() >= 0 && url.port() != httpPort)
        host += ':' + QByteArray::number(url.port());
    return host;
}

} // namespace

PlainHttpExchange::PlainHttpExchange(PlainHttpConnections& connections,
                                     const QNetworkRequest& request, const QByteArray& verb,
                                     const QString& key, QObject* parent)
    : HttpExchange(parent), m_connections(&connections), m_key(key), m_host(request.url().host()),
      m_port(static_cast<quint16>(request.url().port(httpPort))),
      m_request(requestBytes(request, verb))
{
}

QByteArray PlainHttpExchange::requestBytes(const QNetworkRequest& request, const QByteArray& verb)
{
    // The request target as Qt's client writes it: path and query, its dot segments resolved.
    QUrl url = request.url();
    QUrl::FormattingOptions format =
        QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded;
    if (url.path().isEmpty())
        url.setPath(u"/"_s);
    else
        format |= QUrl::NormalizePathSegments;
    const QByteArray target = url.toEncoded(format);
    const QByteArray host = hostField(url);
    QByteArray bytes;
    // Assembled in one buffer: a request is written for every call.
    bytes.reserve(verb.size() + target.size() + host.size() + 160);
    bytes.append(verb).append(' ').append(target).append(" HTTP/1.1\r\n");
    for (const QByteArray& name : request.rawHeaderList())
        bytes.append(name).append(": ").append(request.rawHeader(name)).append("\r\n");
    bytes.append("Content-Length: 0\r\nHost: ")
        .append(host)
        .append("\r\nConnection: Keep-Alive\r\nUser-Agent: Mozilla/5.0\r\n\r\n");
    return bytes;
}

PlainHttpExchange::~PlainHttpExchange()
{
    if (m_socket)
        release(false);
}

void PlainHttpExchange::start()
{
    if (!m_connections || m_socket || !isRunning())
        return;
    m_socket = m_connections->take(m_key, m_host, m_port, this);
    // Otherwise the request goes once the connection is open.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        sendRequest();
}

void PlainHttpExchange::sendRequest()
{
    m_sent = true;
    qsizetype written = 0;
#ifdef MSG_NOSIGNAL
    // Straight onto the connection when nothing waits in the socket's buffer: through the
    // buffer, its write notifier would be turned on and off again, waking the event loop twice.
    if (m_socket->bytesToWrite() == 0) {
        const ssize_t sent =
            ::send(static_cast<int>(m_socket->socketDescriptor()), m_request.constData(),
                   static_cast<size_t>(m_request.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        written = std::max<qsizetype>(sent, 0);
    }
#endif
    if (written < m_request.size()) {
        // The rest, or a failure the socket then reports.
        m_socket->write(m_request.constData() + written, m_request.size() - written);
        // Out now rather than when the event loop next looks: the answer cannot come before.
        m_socket->flush();
    }
    if (isRunning())
        tellRequestSent();
}

void PlainHttpExchange::readAnswer()
{
    // Copied out of the socket's buffer rather than taken from it as a QByteArray: the socket
    // then keeps its block for the next answer instead of allocating a new one each time.
    std::array<char, readPieceBytes> bytes;
    while (isRunning() && m_socket && m_socket->bytesAvailable() > 0) {
        const qint64 read = m_socket->read(bytes.data(), readPieceBytes);
        if (read <= 0)
            break;
        const QByteArrayView piece(bytes.data(), read);
        const qsizetype bodyBefore = m_body.size();
        const qsizetype taken = m_answer.feed(piece, m_body);
        if (m_answer.headRead() && !status())
            setStatus(m_answer.status());
        if (m_answer.state() == HttpAnswerParser::State::Invalid) {
            release(false);
            endWith(Ending::Failed, m_answer.error());
            return;
        }
        if (m_body.size() > bodyBefore)
            tellReadyRead(); // which may abort
        if (isRunning() && m_answer.state() == HttpAnswerParser::State::Complete) {
            // Bytes beyond the answer belong to no request: such a connection is not reused.
            release(m_answer.keepsAlive() && taken == piece.size() &&
                    m_socket->bytesAvailable() == 0);
            endWith(Ending::Answered);
        }
    }
}

void PlainHttpExchange::connectionEnded(QAbstractSocket::SocketError error)
{
    if (!isRunning() || !m_socket)
        return;
    readAnswer(); // what arrived before the end
    if (!isRunning())
        return;
    m_answer.closed();
    const QString socketError = m_socket->errorString();
    release(false);
    if (m_answer.state() == HttpAnswerParser::State::Complete) {
        endWith(Ending::Answered);
    } else if (!m_sent) {
        // As Qt's client says it.
        endWith(Ending::Failed, error == QAbstractSocket::HostNotFoundError
                                    ? u"Host %1 not found"_s.arg(m_host)
                                    : socketError);
    } else if (!m_answer.headRead()) {
        endWith(Ending::BrokenBeforeAnswer);
    } else {
        endWith(Ending::Failed, u"Connection closed"_s);
    }
}

QByteArray PlainHttpExchange::read(qint64 maxBytes)
{
    if (maxBytes >= m_body.size())
        return std::exchange(m_body, {});
    const QByteArray first = m_body.first(maxBytes);
    m_body.remove(0, maxBytes);
    return first;
}

void PlainHttpExchange::abort()
{
    if (!isRunning())
        return;
    if (m_socket)
        release(false);
    endWith(Ending::Aborted);
}

QByteArray PlainHttpExchange::header(const QByteArray& name) const
{
    return m_answer.header(name);
}

void PlainHttpExchange::release(bool reusable)
{
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    if (!socket || !m_connections)
        return;
    if (reusable)
        m_connections->giveBack(m_key, socket);
    else
        m_connections->discard(socket);
}
