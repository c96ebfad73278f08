// SPDX-License-Identifier: MIT
// Minimal relay: the floor that floorbench holds cidrelayd against. UDP in, one GET out per
// datagram over a kept-alive connection, the datagram's text in the query; nothing recognised,
// stored, remembered or printed. Two kinds:
//   sockets  plain sockets on one thread: a request goes out as its datagram is read and its
//            answer is read before the next datagram (the floor of any relay);
//   qt       Qt's UDP socket and HTTP client on the event loop, as cidrelayd uses them (the
//            floor of a relay built on them).
// It prints one line once it listens.
//
//   minimalrelay --port PORT --url URL [--client sockets|qt]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUdpSocket>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The same room for a burst as cidrelayd asks for.
constexpr int receiveBufferBytes = 4 * 1024 * 1024;

void sayListening(quint16 port)
{
    std::printf("listening on %d\n", port);
    std::fflush(stdout);
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int connectTo(quint16 port)
{
    const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const int noDelay = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(connection);
        return -1;
    }
    return connection;
}

bool sendAll(int connection, const QByteArray& bytes)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t written = ::send(connection, bytes.constData() + sent,
                                       static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        sent += written;
    }
    return true;
}

// Reads one answer: its header and as much body as its Content-Length says.
bool readAnswer(int connection)
{
    QByteArray answer;
    std::array<char, 4096> buffer{};
    qsizetype headerEnd = -1;
    qsizetype total = -1;
    while (total < 0 || answer.size() < total) {
        const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            return false;
        answer.append(buffer.data(), got);
        if (headerEnd < 0 && (headerEnd = answer.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray header = answer.first(headerEnd).toLower();
            const qsizetype field = header.indexOf("\r\ncontent-length:");
            const qsizetype length =
                field < 0 ? 0 : header.mid(field + 17).split('\r').first().trimmed().toLongLong();
            total = headerEnd + 4 + length;
        }
    }
    return true;
}

int relayWithSockets(quint16 port, const QUrl& url)
{
    const int unit = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = loopback(port);
    if (::bind(unit, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("minimalrelay: bind");
        return 1;
    }
    ::setsockopt(unit, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sayListening(port);
    const QByteArray start = "GET " + url.path(QUrl::FullyEncoded).toUtf8() + "?record=";
    const QByteArray end = " HTTP/1.1\r\nHost: " + url.authority().toUtf8() + "\r\n\r\n";
    const auto servicePort = static_cast<quint16>(url.port(80));
    int connection = -1;
    std::array<char, 2048> datagram{};
    for (;;) {
        const ssize_t size = ::recv(unit, datagram.data(), datagram.size(), 0);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        const QByteArray request =
            start + QByteArray(datagram.data(), size).trimmed().toPercentEncoding() + end;
        // Once more on a new connection when the kept one was closed.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (connection < 0)
                connection = connectTo(servicePort);
            if (connection >= 0 && sendAll(connection, request) && readAnswer(connection))
                break;
            if (connection >= 0)
                ::close(connection);
            connection = -1;
        }
    }
}

int relayWithQt(quint16 port, const QUrl& url)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "minimalrelay: cannot bind: %s\n", qPrintable(socket.errorString()));
        return 1;
    }
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBufferBytes);
    const QByteArray start = url.toEncoded() + "?record=";
    QNetworkAccessManager network;
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&] {
        while (socket.hasPendingDatagrams()) {
            const QByteArray text = socket.receiveDatagram().data().trimmed();
            QNetworkReply* reply =
                network.get(QNetworkRequest(QUrl::fromEncoded(start + text.toPercentEncoding())));
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
                reply->readAll();
                reply->deleteLater();
            });
        }
    });
    sayListening(port);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"port"_s, u"UDP port of loopback to listen on."_s, u"PORT"_s});
    parser.addOption(
        {u"url"_s, u"Where each datagram goes (http, loopback), as ?record=."_s, u"URL"_s});
    parser.addOption({u"client"_s, u"sockets (plain sockets) or qt (Qt's HTTP client)."_s,
                      u"KIND"_s, u"sockets"_s});
    parser.process(app);
    const auto port = parser.value(u"port"_s).toUShort();
    const QUrl url(parser.value(u"url"_s));
    if (parser.value(u"client"_s) == u"qt"_s)
        return relayWithQt(port, url);
    return relayWithSockets(port, url);
}
