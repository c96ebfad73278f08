// SPDX-License-Identifier: MIT
// The HTTP client on real sockets of loopback: answers are read however they are framed or
// split and refused when malformed; a connection carries request after request, one the service
// closed is not used, and a request that met a stale one goes once more on a fresh one; the
// requests' bytes; a proxy from the environment; TLS verified against trusted certificates.
#include "http/httpclient.h"
#include "http/httpexchange.h"
#include "rawservice.h"
#include "testenvironment.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Ending = HttpExchange::Ending;

// What became of one exchange.
struct Outcome
{
    // The order of the fields matters: exchange() fills them by position, with the hash of header
    // fields last and empty at first.
    Ending ending = Ending::Running;
    int status = 0;
    QByteArray body;
    QString error;
    int sends = 0;
    // Knows only the names that were passed to exchange(); for others it gives an empty value,
    // just as for a field that was empty.
    QByteArray header(const QByteArray& name) const { return headers.value(name); }
    QHash<QByteArray, QByteArray> headers;
};

// Gathers the body piece by piece while the exchange runs and counts how often the request went
// out. The exchange is given a plain pointer to it, so it has to live until the exchange is
// released.
class Watch : public HttpExchange::Observer
{
public:
    void requestSent(HttpExchange*) override { ++sends; }
    // Takes at most 1 MiB per notification, far more than the longest answer in these tests.
    void readyRead(HttpExchange* exchange) override { body += exchange->read(1 << 20); }
    void finished(HttpExchange*) override { done = true; }

    // Goes to 2 when a request is repeated on a fresh connection, and stays 0 when the connection
    // fails before anything is sent.
    int sends = 0;
    QByteArray body;
    bool done = false;
};

// Sends `request` over `client` and waits for its end.
Outcome exchange(HttpClient& client, const HttpRequest& request, const QByteArrayList& headers = {})
{
    Watch watch;
    HttpExchange* exchange = client.exchange(request);
    // The observer is set before the start, so that no notification can pass unseen.
    exchange->setObserver(&watch);
    exchange->start();
    // Waiting this way keeps the event loop turning, which the sockets of both sides need as they
    // live in this thread. After 20 seconds the exchange is aborted, so a hanging answer ends in a
    // failed comparison and not in a blocked run.
    if (!QTest::qWaitFor([&watch] { return watch.done; }, 20000))
        exchange->abort();
    // Everything is copied out of the exchange before release(), after which the pointer is not
    // used again. An answer without a status is recorded as 0.
    Outcome outcome{exchange->ending(), exchange->status().value_or(0),
                    watch.body,         exchange->errorString(),
                    watch.sends,        {}};
    for (const QByteArray& name : headers)
        outcome.headers.insert(name, exchange->header(name));
    client.release(exchange);
    return outcome;
}

// No header fields and no body, so only what the client adds by itself is sent.
HttpRequest post(const QUrl& url)
{
    return {"POST", url, {}};
}

// The header fields of a request's head as sent, name and value, in order.
QList<QPair<QByteArray, QByteArray>> fieldsOf(const QByteArray& head)
{
    QList<QPair<QByteArray, QByteArray>> fields;
    const QByteArrayList lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        fields.append({line.first(colon), line.sliced(colon + 1).trimmed()});
    }
    return fields;
}

// Its length and the lack of "Connection: close" matter: the client knows the end after two bytes
// and can keep the connection for the next request.
const QByteArray okAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";
// These texts are compared whole with the client's errorString(), so a change of wording there has
// to be made here too.
const QString statusLineInvalid = u"The answer's status line is not valid HTTP."_s;
const QString fieldInvalid = u"The answer has a malformed header field."_s;
const QString lengthInvalid = u"The answer's Content-Length is not valid."_s;
const QString chunksInvalid = u"The answer's chunked body is not valid."_s;
const QString headTooLong = u"The answer's header is longer than 64 KiB."_s;

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void requestsAsWritten();
    void credentialsInTheUrlGoWithTheRequest();
    void connectionCarriesRequestAfterRequest();
    void connectionTheServiceClosedIsNotUsed();
    void staleConnectionGoesOnceMoreOnAFreshOne();
    void brokenBeforeTheAnswerOnAFreshConnection();
    void proxyGetsTheAbsoluteForm();
    void tlsIsVerifiedAgainstTrustedCertificates();
};

// Each row is the raw bytes of an answer and what should come of them. The column "closed" tells
// whether the service closes the connection after sending. Where it is false, the client has to
// find the end of the answer, or its fault, from the bytes alone.
void TestHttpClient::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("ending");
    // 0 stands for no status at all, as when the status line is refused. For a failed row with any
    // other status, answers() compares neither status nor body.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Whether the next request goes over the same connection.
    QTest::addColumn<bool>("reused");
    QTest::addColumn<QString>("error");
    const int answered = int(Ending::Answered);
    const int failed = int(Ending::Failed);

    QTest::newRow("length") << okAnswer << false << answered << 200 << "OK"_ba << true << "";
    // Five bytes are announced and two arrive before the close, so the answer counts as failed
    // even though its status and part of its body were read.
    QTest::newRow("length, short, closed")
        << "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab"_ba << true << failed << 200 << "ab"_ba
        << false << "Connection closed";
    // With neither a length nor chunks, the close is what marks the end of the body. It is
    // therefore a full answer here, while the same close is a failure in the row above.
    QTest::newRow("no length: to the end") << "HTTP/1.1 500 Oops\r\n\r\nall of it"_ba << true
                                           << answered << 500 << "all of it"_ba << false << "";
    // Chunk sizes are hexadecimal: 3 gives "abc" and A gives the ten digits, 13 bytes in all. The
    // extension after ";" and the trailer do not get into the body, and the trailer has to be read
    // to its blank line before the connection can be used again.
    QTest::newRow("chunked, extension and trailer")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789"
           "\r\n0\r\nX-Trailer: 1\r\n\r\n"_ba
        << false << answered << 200 << "abc0123456789"_ba << true << "";
    // The chunks win over the length: waiting for 99 bytes would never end. Since the two
    // contradict each other, the connection is given up afterwards.
    QTest::newRow("chunked and a length: chunks, then close")
        << "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi"
           "\r\n0\r\n\r\n"_ba
        << false << answered << 200 << "hi"_ba << false << "";
    // HTTP/1.0 closes unless told otherwise, so the connection is not reused although the length
    // is known. The next row asks to keep it.
    QTest::newRow("HTTP/1.0") << "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nOK"_ba << false
                              << answered << 200 << "OK"_ba << false << "";
    QTest::newRow("HTTP/1.0 keep-alive")
        << "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nOK"_ba << false
        << answered << 200 << "OK"_ba << true << "";
    // Chunks that an HTTP/1.0 service should not send: read, but the connection goes.
    QTest::newRow("HTTP/1.0 with Transfer-Encoding")
        << "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n"
           "hi\r\n0\r\n\r\n"_ba
        << false << answered << 200 << "hi"_ba << false << "";
    QTest::newRow("Connection: close")
        << "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nOK"_ba << false
        << answered << 200 << "OK"_ba << false << "";
    // There is no length and no close, so a client that read to the end of the connection would
    // hang here. The status alone says that the answer is over.
    QTest::newRow("204 has no body")
        << "HTTP/1.1 204 No Content\r\n\r\n"_ba << false << answered << 204 << ""_ba << true << "";
    // The interim head is passed over, and the status reported is the 201 of the final one.
    QTest::newRow("100 Continue, then the answer")
        << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nx"_ba
        << false << answered << 201 << "x"_ba << true << "";
    // Three liberties at once: lines ending in a bare line feed, a status line without a reason,
    // and a value continued on an indented line, which is joined with one space to "a b".
    QTest::newRow("bare line feeds, folded field")
        << "HTTP/1.1 200\nX-Long: a\n b\nContent-Length: 1\n\nz"_ba << false << answered << 200
        << "z"_ba << true << "";
    // Bytes beyond the answer belong to no request: such a connection is not used again.
    QTest::newRow("bytes after the answer") << okAnswer + "HTTP/1.1 200 OK\r\n"_ba << false
                                            << answered << 200 << "OK"_ba << false << "";
    // The version is refused before the status is taken, so the status stays 0 even though the
    // line contains 200.
    QTest::newRow("not HTTP/1") << "HTTP/2 200 OK\r\n\r\n"_ba << false << failed << 0 << ""_ba
                                << false << statusLineInvalid;
    QTest::newRow("status below 100") << "HTTP/1.1 099 Low\r\n\r\n"_ba << false << failed << 0
                                      << ""_ba << false << statusLineInvalid;
    QTest::newRow("not HTTP") << "SSH-2.0-OpenSSH\r\n"_ba << false << failed << 0 << ""_ba << false
                              << statusLineInvalid;
    // Two different lengths leave the end of the body in doubt, so neither is picked and no byte
    // of the body is handed on.
    QTest::newRow("two lengths")
        << "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc"_ba << false
        << failed << 200 << ""_ba << false << lengthInvalid;
    QTest::newRow("negative length") << "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"_ba << false
                                     << failed << 200 << ""_ba << false << lengthInvalid;
    // A length folded onto the next line is checked whole.
    QTest::newRow("folded length")
        << "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n x\r\n\r\nOK"_ba << false << failed << 200
        << ""_ba << false << lengthInvalid;
    QTest::newRow("field without a colon") << "HTTP/1.1 200 OK\r\nnonsense\r\n\r\n"_ba << false
                                           << failed << 200 << ""_ba << false << fieldInvalid;
    // The escape ends at Y because Y is no hexadecimal digit; a letter from A to F in its place
    // would become part of the escape.
    QTest::newRow("control byte in a field name")
        << "HTTP/1.1 200 OK\r\nX\x01Y: 1\r\nContent-Length: 0\r\n\r\n"_ba << false << failed << 200
        << ""_ba << false << fieldInvalid;
    QTest::newRow("bare CR in a value")
        << "HTTP/1.1 200 OK\r\nX: a\rb\r\nContent-Length: 0\r\n\r\n"_ba << false << failed << 200
        << ""_ba << false << fieldInvalid;
    // The size is passed because the text holds a NUL, where a construction from the pointer alone
    // would stop.
    QTest::newRow("NUL in a value")
        << QByteArray("HTTP/1.1 200 OK\r\nX: a\0b\r\nContent-Length: 0\r\n\r\n", 44) << false
        << failed << 200 << ""_ba << false << fieldInvalid;
    QTest::newRow("chunk size not hexadecimal")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"_ba << false << failed
        << 200 << ""_ba << false << chunksInvalid;
    // A 1 and sixteen zeros in hexadecimal is 2 to the power of 64, one more than an unsigned
    // 64-bit number holds. It must be refused and not wrap round to 0, which would look like the
    // last chunk.
    QTest::newRow("chunk size too large")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n"_ba << false
        << failed << 200 << ""_ba << false << chunksInvalid;
    // The chunk of size 1 is "a", and the "b" stands where its line end should be. The byte before
    // the fault has already been delivered.
    QTest::newRow("chunk without its line end")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n"_ba << false
        << failed << 200 << "a"_ba << false << chunksInvalid;
    // Each field takes 3 + 1000 + 2 = 1005 bytes, so 70 of them make 70350, past the limit of
    // 65536. No single line is long: it is the sum that has to be bounded.
    QTest::newRow("long header")
        << "HTTP/1.1 200 OK\r\n"_ba +
               QByteArray(1000, 'x').prepend("X: ").append("\r\n").repeated(70)
        << false << failed << 200 << ""_ba << false << headTooLong;
    // Here the line never ends, so the limit must also apply to a line still being collected, or
    // the client would go on storing bytes without a bound.
    QTest::newRow("endless header") << "HTTP/1.1 200 OK\r\nX: "_ba + QByteArray(128 * 1024, 'x')
                                    << false << failed << 200 << ""_ba << false << headTooLong;
    // Status 101 is below 200 like 100 Continue, but it is not skipped: what follows would no
    // longer be HTTP, so the exchange fails at once.
    QTest::newRow("switching protocols")
        << "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n"_ba << false << failed << 0
        << ""_ba << false << "The service switched to another protocol.";
}

// Runs each answer twice, then sends a second request to see whether the connection was kept.
void TestHttpClient::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, closed);
    QFETCH(int, ending);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, reused);
    QFETCH(QString, error);
    // Whole, and in small pieces: where the pieces end must not matter.
    for (const qsizetype piece : {qsizetype(0), qsizetype(7)}) {
        const QByteArray where = "in pieces of " + QByteArray::number(piece);
        // Service and client are new for each piece size, so the connection count starts afresh
        // and no connection is left over from the first pass.
        RawService service(answer);
        service.setPieces(piece);
        service.setCloseAfterAnswer(closed);
        HttpClient client;
        const Outcome outcome = exchange(client, post(service.url()), {"X-Long"});
        QVERIFY2(int(outcome.ending) == ending, where + ": " + outcome.error.toUtf8());
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.sends, 1);
        // When an answer fails after its status line, how much was handed over before the fault
        // may depend on how the bytes were split, so status and body are compared only for full
        // answers and for those without a status.
        if (ending == int(Ending::Answered) || !status) {
            QVERIFY2(outcome.status == status, where);
            QVERIFY2(outcome.body == body, outcome.body.constData());
        }
        if (QTest::currentDataTag() == "bare line feeds, folded field"_ba)
            QCOMPARE(outcome.header("X-Long"), "a b"_ba);

        // The next request: over the same connection, or a new one.
        service.setAnswer(okAnswer);
        // The row's own settings are undone, so that the second answer is a plain one and only the
        // fate of the first connection decides the count below.
        service.setCloseAfterAnswer(false);
        service.setPieces(0);
        const Outcome next = exchange(client, post(service.url()));
        QCOMPARE(next.ending, Ending::Answered);
        // The service counts connections since its start: 1 means the second request came over the
        // first connection, 2 that a new one was opened.
        QVERIFY2(service.connections() == (reused ? 1 : 2), where);
    }
}

void TestHttpClient::requestsAsWritten()
{
    RawService service;
    HttpClient client;
    QUrl url = service.url(u"/in?line=01&name=A%20B"_s);
    const HttpRequest get{"GET",
                          url,
                          {{"Authorization", "Basic dTpw"},
                           {"Content-Type", "application/json"},
                           {"Idempotency-Key", "k-1"}}};
    QCOMPARE(exchange(client, get).ending, Ending::Answered);
    // A URL without a path still needs one in the request line, which is why "POST / HTTP/1.1" is
    // expected below.
    QCOMPARE(exchange(client, post(service.url(u""_s))).ending, Ending::Answered);
    QCOMPARE(service.requests().size(), 2);
    // The port belongs in the Host field because it is not the default one for http.
    const QByteArray host = "127.0.0.1:" + QByteArray::number(service.port());

    // The same fields as the relay has always sent, each with its value; the GET has no body
    // and so no Content-Length, the POST an empty one. Nothing else: no Accept, no Expect, no
    // compression asked for.
    const QByteArray getHead = service.requests().at(0).head;
    QVERIFY2(getHead.startsWith("GET /in?line=01&name=A%20B HTTP/1.1\r\n"), getHead.constData());
    auto fields = fieldsOf(getHead);
    // The order of the fields is not part of the check, so they are sorted to match the expected
    // list, which is written in alphabetical order. Comparing whole lists also catches any field
    // too many.
    std::ranges::sort(fields);
    QList<QPair<QByteArray, QByteArray>> expected = {
        {"Authorization", "Basic dTpw"},      {"Connection", "Keep-Alive"},
        {"Content-Type", "application/json"}, {"Host", host},
        {"Idempotency-Key", "k-1"},           {"User-Agent", "Mozilla/5.0"}};
    QCOMPARE(fields, expected);

    const QByteArray postHead = service.requests().at(1).head;
    QVERIFY2(postHead.startsWith("POST / HTTP/1.1\r\n"), postHead.constData());
    fields = fieldsOf(postHead);
    std::ranges::sort(fields);
    expected = {{"Connection", "Keep-Alive"},
                {"Content-Length", "0"},
                {"Host", host},
                {"User-Agent", "Mozilla/5.0"}};
    QCOMPARE(fields, expected);
}

void TestHttpClient::credentialsInTheUrlGoWithTheRequest()
{
    // As HTTP Basic authentication with the one request, never a second request after a 401.
    RawService service;
    HttpClient client;
    QUrl url = service.url();
    url.setUserName(u"counter"_s);
    url.setPassword(u"s3cret"_s);
    QCOMPARE(exchange(client, post(url)).ending, Ending::Answered);
    QCOMPARE(service.requests().size(), 1);
    const auto fields = fieldsOf(service.requests().first().head);
    // Counts by name alone, so a second Authorization field with another value would be noticed
    // too.
    QCOMPARE(std::ranges::count(fields, QByteArray("Authorization"),
                                &QPair<QByteArray, QByteArray>::first),
             1);
    QVERIFY(fields.contains(qMakePair(QByteArray("Authorization"),
                                      "Basic " + QByteArray("counter:s3cret").toBase64())));
}

void TestHttpClient::connectionCarriesRequestAfterRequest()
{
    RawService service;
    HttpClient client;
    constexpr int requests = 5;
    for (int i = 1; i <= requests; ++i) {
        const Outcome outcome = exchange(client, post(service.url()));
        QCOMPARE(outcome.ending, Ending::Answered);
        QCOMPARE(outcome.body, "OK"_ba);
    }
    QCOMPARE(service.requests().size(), requests);
    // Five requests over one connection also show that each answer was read exactly to its end; a
    // byte left over would have cost the connection.
    QCOMPARE(service.connections(), 1);
}

void TestHttpClient::connectionTheServiceClosedIsNotUsed()
{
    RawService service;
    HttpClient client;
    QCOMPARE(exchange(client, post(service.url())).ending, Ending::Answered);
    // The service ends the waiting connection; the next request goes out on a new one, once.
    service.closeConnections();
    QTRY_COMPARE(service.connections(), 1);
    const Outcome next = exchange(client, post(service.url()));
    QCOMPARE(next.ending, Ending::Answered);
    // One send means that the closed connection was recognised before the request was written to
    // it, unlike in the next test, where the request is lost and repeated.
    QCOMPARE(next.sends, 1);
    QCOMPARE(service.requests().size(), 2);
    // Closed connections stay in the count, so this is the first one and its replacement.
    QCOMPARE(service.connections(), 2);
}

void TestHttpClient::staleConnectionGoesOnceMoreOnAFreshOne()
{
    // The service closes a kept-alive connection as the next request arrives on it, as one
    // whose keep-alive timer fires just then: nothing of an answer came, so the request goes
    // once more, on a fresh connection, and is answered.
    RawService service;
    // Requests are counted from 1 over the life of the service: the first is answered, the second
    // meets the close, and the repeat is the third and is answered again.
    service.setCloseOnRequest(2);
    HttpClient client;
    QCOMPARE(exchange(client, post(service.url())).ending, Ending::Answered);
    const Outcome second = exchange(client, post(service.url(u"/in?x=2"_s)));
    QCOMPARE(second.ending, Ending::Answered);
    QCOMPARE(second.body, "OK"_ba);
    QCOMPARE(second.sends, 2);
    // The service did receive the second request before it closed, so it sees that request twice.
    QCOMPARE(service.requests().size(), 3);
    QCOMPARE(service.connections(), 2);
    QCOMPARE(service.requests().at(2).connection, 2);
}

void TestHttpClient::brokenBeforeTheAnswerOnAFreshConnection()
{
    // A fresh connection that closes under the request: it is not sent again.
    RawService service;
    service.setCloseOnRequest(1);
    HttpClient client;
    const Outcome outcome = exchange(client, post(service.url()));
    // This ending is kept apart from Failed: the request went out, and whether the service acted
    // on it is unknown. Only a connection that had already carried an answer earns a repeat.
    QCOMPARE(outcome.ending, Ending::BrokenBeforeAnswer);
    QCOMPARE(outcome.sends, 1);
    QCOMPARE(service.requests().size(), 1);
}

void TestHttpClient::proxyGetsTheAbsoluteForm()
{
    // A proxy that answers itself, as a stock one would after fetching.
    RawService proxy;
    // Set before the client is made and kept until the exchange is over, so the test does not
    // depend on when the client reads it.
    qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.port()));
    HttpClient client;
    // The host name need not resolve, since the client connects to the proxy and leaves the name
    // to it.
    const Outcome outcome = exchange(client, post(QUrl(u"http://pos.example/in?x=1"_s)));
    // Removed before the comparisons: a failing QCOMPARE returns from the function, and the
    // variable would then send the requests of later tests to this proxy.
    qunsetenv("http_proxy");
    QCOMPARE(outcome.ending, Ending::Answered);
    QCOMPARE(proxy.requests().size(), 1);
    const QByteArray head = proxy.requests().first().head;
    QVERIFY2(head.startsWith("POST http://pos.example/in?x=1 HTTP/1.1\r\n"), head.constData());
    // Host names the service the request is meant for, not the proxy, and has no port because the
    // URL gives none.
    QVERIFY2(head.contains("\r\nHost: pos.example\r\n"), head.constData());
}

void TestHttpClient::tlsIsVerifiedAgainstTrustedCertificates()
{
    // A service with a certificate of the test's own authority.
    const auto pem = [](const QString& name) {
        // A file that cannot be opened gives empty bytes, hence a null certificate or key, and the
        // trusted exchange at the end then fails.
        QFile file(QStringLiteral(TLS_FOLDER "/") + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(pem(u"server.pem"_s)));
    tls.setPrivateKey(QSslKey(pem(u"server.key"_s), QSsl::Rsa));
    QSslServer service;
    service.setSslConfiguration(tls);
    // Port 0 lets the system pick a free one, which goes into the URL below.
    QVERIFY(service.listen(QHostAddress::LocalHost, 0));
    connect(&service, &QSslServer::pendingConnectionAvailable, &service, [&service] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket* socket = service.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (socket->readAll().contains("\r\n\r\n"))
                    socket->write(okAnswer);
            });
        }
    });
    const QUrl url(u"https://127.0.0.1:%1/in?x=1"_s.arg(service.serverPort()));
    HttpClient client;

    // Not among the system's certificates: refused, and the reason says why.
    const Outcome untrusted = exchange(client, post(url));
    QCOMPARE(untrusted.ending, Ending::Failed);
    // Only the start is compared, because the rest is the reason given by the TLS library and can
    // differ between systems.
    QVERIFY2(untrusted.error.startsWith(u"SSL handshake failed: "_s), qPrintable(untrusted.error));
    // Nothing was sent: the certificate is judged before the first byte of the request, with any
    // credentials in it, leaves the client.
    QCOMPARE(untrusted.sends, 0);

    // The client is the one that was just refused, so the variable has to take effect on its next
    // connection and may not be fixed when the client is made.
    qputenv("SSL_CERT_FILE", TLS_FOLDER "/ca.pem");
    const Outcome trusted = exchange(client, post(url));
    // Cleared before the comparisons for the same reason as the proxy variable: a failed one would
    // leave it set for the rest of the run.
    qunsetenv("SSL_CERT_FILE");
    QCOMPARE(trusted.ending, Ending::Answered);
    QCOMPARE(trusted.body, "OK"_ba);
}

CIDRELAY_TEST_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
