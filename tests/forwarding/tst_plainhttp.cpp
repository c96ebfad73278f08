// SPDX-License-Identifier: MIT
#include "common/console.h"
#include "forwarding/httpanswerparser.h"
#include "forwarding/httpdelivery.h"
#include "forwarding/plainhttpexchange.h"

#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <poll.h>

using namespace Qt::StringLiterals;

// Plain http over connections of our own: answers are read however they are framed or split,
// and refused when malformed; a connection carries request after request, and one the service
// has closed is never used again.
class TestPlainHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the two by the _data suffix and runs answers() once for each row added here.
    void answers_data();
    void answers();
    void bytesAfterTheAnswerAreLeft();
    void requestAsWritten();
    void connectionCarriesRequestAfterRequest();
    void connectionTheServiceClosedIsNotUsed();
};

namespace {

using State = HttpAnswerParser::State;

// What is left of one parser after parse(). The body is gathered even when the state does not
// reach Complete, which lets the rows check a partial answer.
struct Parsed
{
    State state;
    int status;
    QByteArray body;
    bool keepsAlive;
    QString error;
};

// Feeds `answer` in pieces of `piece` bytes, then ends the connection if asked.
Parsed parse(const QByteArray& answer, qsizetype piece, bool close)
{
    // Parser and body outlive the single pieces, so a line, a number or a chunk cut in two has to
    // be picked up again by the next feed().
    HttpAnswerParser parser;
    QByteArray body;
    // The last piece is cut to what remains: the 40 bytes of okAnswer in pieces of 7 give five
    // full pieces and one of 5. The piece size must be above 0 unless the answer is empty, or the
    // loop would not move on.
    for (qsizetype at = 0; at < answer.size(); at += piece)
        parser.feed(QByteArrayView(answer).sliced(at, std::min(piece, answer.size() - at)), body);
    // An answer with neither length nor chunks becomes complete only through this call; without it
    // the state stays at Body.
    if (close)
        parser.closed();
    return {parser.state(), parser.status(), body, parser.keepsAlive(), parser.error()};
}

// A service that answers every request on a connection with `answer` and counts connections.
class KeepAliveService : public QObject
{
public:
    explicit KeepAliveService(QByteArray answer) : m_answer(std::move(answer))
    {
        // Port 0 lets the system pick a free port, which url() reads back from the server.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Closed connections stay in the list too, so its size counts the connections
                // made, not those still open. The sockets are children of m_server, which deletes
                // them.
                m_connections.append(socket);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    QUrl url() const { return QUrl(u"http://127.0.0.1:%1/in?x=1"_s.arg(m_server.serverPort())); }
    int requests() const { return m_requests; }
    const QList<QTcpSocket*>& connections() const { return m_connections; }

private:
    // A request ends at its blank line here, so requests must carry no body: its bytes would be
    // taken for the start of the next request.
    void read(QTcpSocket* socket)
    {
        // One buffer per connection, created empty at first use: a header may arrive over several
        // reads, and what follows the last blank line waits for the next read.
        QByteArray& received = m_received[socket];
        received += socket->readAll();
        while (received.contains("\r\n\r\n")) {
            received.remove(0, received.indexOf("\r\n\r\n") + 4);
            ++m_requests;
            socket->write(m_answer);
        }
    }

    QTcpServer m_server;
    QByteArray m_answer;
    QHash<QTcpSocket*, QByteArray> m_received;
    QList<QTcpSocket*> m_connections;
    int m_requests = 0;
};

// HTTP/1.1 with a length and no Connection field: the end is known without closing, so the
// connection can carry another request.
const QByteArray okAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";

} // namespace

void TestPlainHttp::answers_data()
{
    // The values of a row must follow in this order and with these types. A plain literal is
    // stored as a QString, which suits the error column; the byte columns need the _ba suffix.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("keepsAlive");
    QTest::addColumn<QString>("error");
    const int complete = int(State::Complete);
    const int invalid = int(State::Invalid);
    const int body = int(State::Body);

    QTest::newRow("length") << okAnswer << false << complete << 200 << "OK"_ba << true << "";
    // Two of five bytes have come when the connection ends. The parser reports no error and stays
    // at Body, so its user has to read that state after an end as an answer cut short.
    QTest::newRow("length, short, closed") << "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab"_ba
                                           << true << body << 200 << "ab"_ba << true << "";
    // Only the end of the connection marks the end of this body, so the connection cannot carry
    // another request.
    QTest::newRow("no length: to the end") << "HTTP/1.1 500 Oops\r\n\r\nall of it"_ba << true
                                           << complete << 500 << "all of it"_ba << false << "";
    QTest::newRow("no length, not ended")
        << "HTTP/1.1 200 OK\r\n\r\npart"_ba << false << body << 200 << "part"_ba << false << "";
    // Sizes are hexadecimal: 3 takes "abc" with its extension ignored, A takes the ten digits, 0
    // ends the body. The trailer is read up to its blank line and adds nothing to the body.
    QTest::newRow("chunked, extension and trailer")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789"
           "\r\n0\r\nX-Trailer: 1\r\n\r\n"_ba
        << false << complete << 200 << "abc0123456789"_ba << true << "";
    // The chunks win over the length of 99, so "hi" is the whole body. With two fields that
    // disagree about the framing, the connection is not kept.
    QTest::newRow("chunked and a length: chunks, then close")
        << "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi"
           "\r\n0\r\n\r\n"_ba
        << false << complete << 200 << "hi"_ba << false << "";
    QTest::newRow("HTTP/1.0") << "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nOK"_ba << false
                              << complete << 200 << "OK"_ba << false << "";
    QTest::newRow("HTTP/1.0 keep-alive")
        << "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nOK"_ba << false
        << complete << 200 << "OK"_ba << true << "";
    QTest::newRow("Connection: close")
        << "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nOK"_ba << false
        << complete << 200 << "OK"_ba << false << "";
    // Complete at the blank line although no length is given: waiting for the connection to end
    // would hang on one that is kept open.
    QTest::newRow("204 has no body")
        << "HTTP/1.1 204 No Content\r\n\r\n"_ba << false << complete << 204 << ""_ba << true << "";
    // The interim answer is passed over: status and body are those of the 201 that follows it.
    QTest::newRow("100 Continue, then the answer")
        << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nx"_ba
        << false << complete << 201 << "x"_ba << true << "";
    // The status line also lacks a reason phrase, and the line starting with a space continues
    // X-Long instead of counting as a field without a colon.
    QTest::newRow("bare line feeds, folded field")
        << "HTTP/1.1 200\nX-Long: a\n b\nContent-Length: 1\n\nz"_ba << false << complete << 200
        << "z"_ba << true << "";
    QTest::newRow("not HTTP/1") << "HTTP/2 200 OK\r\n\r\n"_ba << false << invalid << 0 << ""_ba
                                << false << "The answer's status line is not valid HTTP.";
    QTest::newRow("status below 100")
        << "HTTP/1.1 099 Low\r\n\r\n"_ba << false << invalid << 0 << ""_ba << false
        << "The answer's status line is not valid HTTP.";
    QTest::newRow("not HTTP") << "SSH-2.0-OpenSSH\r\n"_ba << false << invalid << 0 << ""_ba << false
                              << "The answer's status line is not valid HTTP.";
    QTest::newRow("two lengths")
        << "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc"_ba << false
        << invalid << 200 << ""_ba << false << "The answer's Content-Length is not valid.";
    QTest::newRow("negative length")
        << "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"_ba << false << invalid << 200 << ""_ba
        << false << "The answer's Content-Length is not valid.";
    QTest::newRow("field without a colon")
        << "HTTP/1.1 200 OK\r\nnonsense\r\n\r\n"_ba << false << invalid << 200 << ""_ba << false
        << "The answer has a malformed header field.";
    QTest::newRow("chunk size not hexadecimal")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"_ba << false << invalid
        << 200 << ""_ba << true << "The answer's chunked body is not valid.";
    // A 1 with sixteen zeros is 2^64 in hexadecimal, one more than 64 bits can hold; a size that
    // wrapped around to 0 would look like the last chunk.
    QTest::newRow("chunk size too large")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n"_ba << false
        << invalid << 200 << ""_ba << true << "The answer's chunked body is not valid.";
    // Size 1 takes the "a"; the "b" then stands where the line end has to be.
    QTest::newRow("chunk without its line end")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n"_ba << false
        << invalid << 200 << "a"_ba << true << "The answer's chunked body is not valid.";
    // The field never ends, so the limit has to act on the bytes received so far and not wait for
    // a line end.
    QTest::newRow("endless header")
        << "HTTP/1.1 200 OK\r\nX: "_ba + QByteArray(HttpAnswerParser::maxHeadBytes, 'x') << false
        << invalid << 200 << ""_ba << false << "The answer's header is longer than 64 KiB.";
    // Unlike 100, this one is not passed over: what follows it would no longer be HTTP/1.
    QTest::newRow("switching protocols")
        << "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n"_ba << false << invalid << 101
        << ""_ba << false << "The service switched to another protocol.";
}

void TestPlainHttp::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, closed);
    QFETCH(int, state);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, keepsAlive);
    QFETCH(QString, error);
    // Whole, and split at every byte: where the pieces end must not matter.
    for (const qsizetype piece : {answer.size(), qsizetype(1), qsizetype(7)}) {
        // A new parser for each piece size, so nothing carries over from one round to the next.
        const Parsed parsed = parse(answer, piece, closed);
        const QByteArray where = "in pieces of " + QByteArray::number(piece);
        QVERIFY2(int(parsed.state) == state, where);
        QVERIFY2(parsed.error == error, qPrintable(parsed.error));
        // For a refused answer only state and error are compared; the other columns of the invalid
        // rows have no effect on the result.
        if (parsed.state == State::Invalid)
            continue;
        QVERIFY2(parsed.status == status, where);
        QVERIFY2(parsed.body == body, parsed.body.constData());
        QVERIFY2(parsed.keepsAlive == keepsAlive, where);
    }
}

void TestPlainHttp::bytesAfterTheAnswerAreLeft()
{
    HttpAnswerParser parser;
    QByteArray body;
    const QByteArray bytes = okAnswer + "HTTP/1.1 200 OK\r\n";
    // feed() returns how many bytes it used: 40 of the 57 given. The 17 bytes of the next status
    // line are left to the caller and must not reach the body.
    QCOMPARE(parser.feed(bytes, body), okAnswer.size());
    QCOMPARE(parser.state(), State::Complete);
    QCOMPARE(body, "OK"_ba);
}

void TestPlainHttp::requestAsWritten()
{
    // The path is expected as "/a//in", not tidied to "/a/in", and "%20" stays encoded. The port
    // is not the default one, so it has to appear in the Host field.
    QNetworkRequest request(QUrl(u"http://pos.example:8080/a/./b/../in?line=01&name=A%20B"_s));
    request.setRawHeader("Authorization", "Basic dTpw");
    request.setRawHeader("Content-Type", "application/json");
    // The target as Qt's client writes it, dot segments and all.
    QCOMPARE(PlainHttpExchange::requestBytes(request, "GET"),
             "GET /a//in?line=01&name=A%20B HTTP/1.1\r\nAuthorization: Basic dTpw\r\n"
             "Content-Type: application/json\r\nContent-Length: 0\r\nHost: pos.example:8080\r\n"
             "Connection: Keep-Alive\r\nUser-Agent: Mozilla/5.0\r\n\r\n"_ba);
    // Without a path the target is "/", the IPv6 address keeps its brackets in Host, and no port
    // is added when the URL names none.
    QCOMPARE(PlainHttpExchange::requestBytes(QNetworkRequest(QUrl(u"http://[::1]"_s)), "POST"),
             "POST / HTTP/1.1\r\nContent-Length: 0\r\nHost: [::1]\r\nConnection: Keep-Alive\r\n"
             "User-Agent: Mozilla/5.0\r\n\r\n"_ba);
}

void TestPlainHttp::connectionCarriesRequestAfterRequest()
{
    KeepAliveService service(okAnswer);
    ConsoleCapture console;
    HttpDelivery delivery;
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    constexpr int requests = 5;
    for (int i = 1; i <= requests; ++i) {
        // The next request goes out only after the one before has finished, so the connection is
        // free again and there is no reason to open a second.
        delivery.sendPlain(service.url());
        QTRY_COMPARE(finished.count(), i);
    }
    QCOMPARE(service.requests(), requests);
    QCOMPARE(service.connections().size(), 1);
    QCOMPARE(console.lines(), QStringList(requests, u"OK"_s));
}

void TestPlainHttp::connectionTheServiceClosedIsNotUsed()
{
    KeepAliveService service(okAnswer);
    ConsoleCapture console;
    HttpDelivery delivery;
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    delivery.sendPlain(service.url());
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(service.connections().size(), 1);
    // The service ends the waiting connection, and the next request is handed over once the
    // end has reached the connection but before the event loop has seen it: it goes out on a
    // new connection all the same.
    const QList<QTcpSocket*> waiting = delivery.findChildren<QTcpSocket*>();
    // findChildren() searches the whole object tree below the delivery, so the idle connection is
    // found wherever it hangs.
    QCOMPARE(waiting.size(), 1);
    service.connections().first()->disconnectFromHost();
    // An ended stream counts as readable, so POLLIN reports it. poll() asks the system directly
    // and runs no Qt events, which keeps the client's socket object unaware of the end; a QTRY
    // macro here would let it notice.
    pollfd end{int(waiting.first()->socketDescriptor()), POLLIN, 0};
    QCOMPARE(::poll(&end, 1, 10000), 1);
    delivery.sendPlain(service.url());
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(service.requests(), 2);
    // Two requests over two connections: the second request was neither lost on the closed
    // connection nor sent twice.
    QCOMPARE(service.connections().size(), 2);
    QCOMPARE(console.lines(), QStringList(2, u"OK"_s));
}

// The sockets need an application object and its event loop, but no GUI.
QTEST_GUILESS_MAIN(TestPlainHttp)
#include "tst_plainhttp.moc"
