// SPDX-License-Identifier: MIT
#include "common/console.h"
#include "common/sqliteconnection.h"
#include "ledger/deliveryledger.h"
#include "forwarding/httpdelivery.h"
#include "forwarding/redirectrule.h"
#include "httprecorder.h"
#include "rawservice.h"
#include "testenvironment.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/resource.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Many requests at once: none is lost or held back by a hung one; each ends by its deadline,
// counted from the hand-over; past the memory bound requests wait in the ledger; redirects and
// answers are bounded; the end gives every request its line.
class TestHttpDelivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void burstToSlowServiceArrivesWhole_data();
    void burstToSlowServiceArrivesWhole();
    void deadlineCountsFromTheHandOver_data();
    void deadlineCountsFromTheHandOver();
    void trickledAnswerEndsAtTheDeadline_data();
    void trickledAnswerEndsAtTheDeadline();
    void pastTheMemoryBoundRequestsWaitInTheLedger();
    void parkedRequestsEndAtTheirDeadline();
    void aRequestPastItsDeadlineIsNeverSent();
    void finishGivesUpParkedRequestsWithOneLineEach();
    void ledgerKeepsNeitherPasswordNorAuthorization();
    void hungRequestsDoNotHoldBackLaterOnes();
    void oneHostsHungRequestsDoNotHoldBackAnothers();
    void atMostMaxInFlightUnderWayOverAllHosts();
    void onlyWebSchemesAreSent_data();
    void onlyWebSchemesAreSent();
    void redirects_data();
    void redirects();
    void onlyA2xxAnswerIsADelivery_data();
    void onlyA2xxAnswerIsADelivery();
    void redirectRule_data();
    void redirectRule();
    void authenticatedRequestFollowsAnUpgradeToHttps();
    void staleKeptAliveConnectionCostsNoCall();
    void connectionResetMidAnswerSendsOnce_data();
    void connectionResetMidAnswerSendsOnce();
    void longAnswerIsCutAndMemoryStaysBounded();
    void finishGivesUpWithOneLineEach();
    void destroyedWithRequestsInFlight();
};

namespace {

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A clock that moves only when the test moves it.
struct DrivenClock
{
    std::chrono::milliseconds now{0};

    HttpDelivery::Clock clock()
    {
        return [this] { return now; };
    }
};

// A call on line 01 that came in `record`.
ForwardedCall callOf(const QString& record)
{
    ForwardedCall call;
    call.line = u"01"_s;
    call.time = u"01/01 12:00 PM"_s;
    call.record = record;
    return call;
}

// The lines of a failed request: the failure line of its kind, and after the plain one the line
// that names the call sent by send() and gives `reason`.
QStringList failureLines(bool authenticated, const QString& reason)
{
    if (authenticated)
        return {u"Error posting to Cloud: "_s + reason};
    return {u"Error posting to Cloud."_s,
            u"Call on line 01 at 01/01 12:00 PM not delivered: "_s + reason};
}

QStringList repeated(const QStringList& lines, int times)
{
    QStringList result;
    for (int i = 0; i < times; ++i)
        result += lines;
    return result;
}

void send(HttpDelivery& delivery, bool authenticated, const QUrl& url)
{
    if (authenticated)
        delivery.sendAuthenticated(url, u"user"_s, u"pw"_s, callOf(u"record"_s));
    else
        delivery.sendPlain(url, callOf(u"record"_s));
}

// Every row of the ledger file, oldest first, column by column.
QList<SqlRow> ledgerRows(const QString& path)
{
    SqliteConnection connection(path);
    if (!connection.open(SqliteConnection::OpenMode::ExistingOnly))
        return {};
    return connection.query(u"SELECT * FROM deliveries ORDER BY id"_s, {})
        .value_or(QList<SqlRow>());
}

QString column(const SqlRow& row, const QString& name)
{
    return row.text(name).value_or(u"NULL"_s);
}

// How many rows have this value in this column.
qsizetype countOf(const QList<SqlRow>& rows, const QString& name, const QString& value)
{
    return std::count_if(rows.begin(), rows.end(),
                         [&](const SqlRow& row) { return column(row, name) == value; });
}

// Hands over as many requests as may be under way and wait in memory, and `parked` more, to
// `service`; returns how many.
int handOverPastTheMemoryBound(HttpDelivery& delivery, const HttpRecorder& service, int parked,
                               bool authenticated)
{
    const int total = HttpDelivery::maxInFlightPerHost + HttpDelivery::maxWaitingInMemory + parked;
    for (int i = 0; i < total; ++i)
        send(delivery, authenticated, service.url(u"/in?n=%1"_s.arg(i)));
    return total;
}

// A service that reads each request, sends the start of an answer and resets the connection.
class ResettingService : public QObject
{
public:
    explicit ResettingService(QByteArray answerStart) : m_answerStart(std::move(answerStart))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }

    QUrl url(const QString& pathAndQuery) const
    {
        return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_server.serverPort()).arg(pathAndQuery));
    }
    // How many requests arrived whole.
    int requests() const { return m_requests; }

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& received = m_received[socket];
        received += socket->readAll();
        if (!received.contains("\r\n\r\n"))
            return;
        ++m_requests;
        m_received.remove(socket);
        socket->write(m_answerStart);
        socket->flush();
        // No lingering: the peer gets a reset, not an orderly end.
        const linger reset{1, 0};
        setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        socket->abort();
        socket->deleteLater();
    }

    QTcpServer m_server;
    QByteArray m_answerStart;
    QHash<QTcpSocket*, QByteArray> m_received;
    int m_requests = 0;
};

// A ledger in a folder of its own.
struct TemporaryLedger
{
    QTemporaryDir folder;
    QString path = folder.filePath(u"deliveries.sqlite"_s);
    DeliveryLedger ledger{path};

    TemporaryLedger() { ledger.open(); }
    // Everything handed over, written.
    QList<SqlRow> rows()
    {
        ledger.finish();
        return ledgerRows(path);
    }
};

} // namespace

void TestHttpDelivery::init()
{
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

void TestHttpDelivery::burstToSlowServiceArrivesWhole_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::newRow("plain") << false;
    QTest::newRow("authenticated") << true;
}

void TestHttpDelivery::burstToSlowServiceArrivesWhole()
{
    QFETCH(bool, authenticated);

    // Three times as many requests as may be under way, each answered after a while: the last
    // ones wait for two answers before they are sent. The deadline, counted from the hand-over
    // on a clock that stands still here, cuts none of them short however loaded the machine:
    // every one arrives once and is answered.
    constexpr int burst = 3 * HttpDelivery::maxInFlight;
    HttpRecorder server;
    server.setDelay(300ms);
    server.setResponse(200, "ok");
    ConsoleCapture console;
    DrivenClock clock;
    HttpDelivery delivery;
    delivery.setClock(clock.clock());
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);

    QStringList targets;
    for (int i = 0; i < burst; ++i) {
        targets.append(u"/in?n=%1"_s.arg(i));
        const QUrl url = server.url(targets.last());
        if (authenticated)
            delivery.sendAuthenticated(url, u"user"_s, u"pw"_s);
        else
            delivery.sendPlain(url);
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), burst, 20000);
    QCOMPARE(console.lines(), QStringList(burst, u"ok"_s));
    QStringList arrived;
    for (const HttpRecorder::Request& request : server.requests())
        arrived.append(QString::fromUtf8(request.target));
    arrived.sort();
    targets.sort();
    QCOMPARE(arrived, targets);
}

void TestHttpDelivery::deadlineCountsFromTheHandOver_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<QStringList>("unansweredLines");
    QTest::addColumn<QStringList>("unsentLines");
    for (const bool authenticated : {false, true})
        QTest::newRow(authenticated ? "authenticated" : "plain")
            << authenticated << failureLines(authenticated, u"The request timed out."_s)
            << failureLines(authenticated, u"The request timed out before it could be sent."_s);
}

void TestHttpDelivery::deadlineCountsFromTheHandOver()
{
    QFETCH(bool, authenticated);
    QFETCH(QStringList, unansweredLines);
    QFETCH(QStringList, unsentLines);

    // A hung service: the first requests wait for an answer, the later ones to be sent. All
    // were handed over at the same moment, so all end together, 60 s later, each with its line.
    HttpRecorder service;
    service.setSilent(true);
    ConsoleCapture console;
    DrivenClock clock;
    HttpDelivery delivery;
    delivery.setClock(clock.clock());
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    constexpr int waiting = 5;
    constexpr int underWay = HttpDelivery::maxInFlightPerHost;
    for (int i = 0; i < underWay + waiting; ++i)
        send(delivery, authenticated, service.url(u"/in?n=%1"_s.arg(i)));
    QTRY_COMPARE(service.requests().size(), underWay);

    clock.now = HttpDelivery::defaultDeadline - 1ms;
    delivery.endOverdue();
    QCOMPARE(finished.count(), 0);
    clock.now = HttpDelivery::defaultDeadline;
    delivery.endOverdue();
    QTRY_COMPARE(finished.count(), underWay + waiting);
    // Those never sent end first, so the slots the others free are not given to them.
    QCOMPARE(console.lines(), repeated(unsentLines, waiting) + repeated(unansweredLines, underWay));
    QCOMPARE(service.requests().size(), underWay);
    QCOMPARE(delivery.pendingCount(), 0);
}

void TestHttpDelivery::trickledAnswerEndsAtTheDeadline_data()
{
    deadlineCountsFromTheHandOver_data();
}

void TestHttpDelivery::trickledAnswerEndsAtTheDeadline()
{
    QFETCH(bool, authenticated);
    QFETCH(QStringList, unansweredLines);

    // The answer never ends and never falls silent: only the deadline ends it.
    HttpRecorder service;
    service.setTrickle(10ms);
    ConsoleCapture console;
    DrivenClock clock;
    TemporaryLedger ledger;
    HttpDelivery delivery(&ledger.ledger);
    delivery.setClock(clock.clock());
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    clock.now = 5s;
    send(delivery, authenticated, service.url(u"/in?x=1"_s));
    const qint64 trickled = service.trickledBytes();
    QTRY_VERIFY(service.trickledBytes() > trickled + 3);

    clock.now = 5s + HttpDelivery::defaultDeadline - 1ms;
    delivery.endOverdue();
    QCOMPARE(finished.count(), 0);
    clock.now = 5s + HttpDelivery::defaultDeadline;
    delivery.endOverdue();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(console.lines(), unansweredLines);
    const QList<SqlRow> rows = ledger.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(column(rows[0], u"state"_s), u"failed"_s);
    QCOMPARE(column(rows[0], u"attempts"_s), u"1"_s);
    QCOMPARE(column(rows[0], u"last_status"_s), u"200"_s);
    QCOMPARE(column(rows[0], u"last_error"_s), u"The request timed out."_s);
}

void TestHttpDelivery::pastTheMemoryBoundRequestsWaitInTheLedger()
{
    // More than may be under way and wait in memory at once, handed over in one go, half of
    // them plain and half authenticated: the rest wait in the ledger, come back and are sent,
    // each exactly once, with their own method and Authorization field.
    constexpr int parked = 300;
    constexpr int total =
        HttpDelivery::maxInFlightPerHost + HttpDelivery::maxWaitingInMemory + parked;
    HttpRecorder service;
    service.setResponse(200, "ok");
    ConsoleCapture console;
    TemporaryLedger ledger;
    HttpDelivery delivery(&ledger.ledger);
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    QStringList targets;
    for (int i = 0; i < total; ++i) {
        targets.append(u"/in?n=%1"_s.arg(i));
        send(delivery, i >= total / 2, service.url(targets.last()));
    }
    QCOMPARE(delivery.waitingInMemory(), HttpDelivery::maxWaitingInMemory);
    QCOMPARE(delivery.parkedCount(), parked);
    QCOMPARE(delivery.pendingCount(), total);

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), total, 60000);
    QCOMPARE(console.lines(), QStringList(total, u"ok"_s));
    QStringList arrived;
    for (const HttpRecorder::Request& request : service.requests()) {
        const QString target = QString::fromUtf8(request.target);
        arrived.append(target);
        const bool authenticated = target.mid(6).toInt() >= total / 2;
        QCOMPARE(request.method, authenticated ? "GET" : "POST");
        QCOMPARE(request.header("Authorization"),
                 authenticated ? "Basic " + QByteArray("user:pw").toBase64() : QByteArray());
    }
    QCOMPARE(arrived.size(), total);
    arrived.sort();
    targets.sort();
    QCOMPARE(arrived, targets);

    const QList<SqlRow> rows = ledger.rows();
    QCOMPARE(rows.size(), total);
    QCOMPARE(countOf(rows, u"state"_s, u"delivered"_s), total);
    QCOMPARE(countOf(rows, u"last_status"_s, u"200"_s), total);
    QCOMPARE(countOf(rows, u"attempts"_s, u"1"_s), total);
    // The parked ones, last in line, in their order.
    for (int i = 0; i < total; ++i) {
        const int place = i - (total - parked) + 1;
        QCOMPARE(column(rows[i], u"parked"_s), place > 0 ? QString::number(place) : u"NULL"_s);
        QCOMPARE(column(rows[i], u"url"_s), service.url(u"/in?n=%1"_s.arg(i)).toString());
        QCOMPARE(column(rows[i], u"kind"_s), i >= total / 2 ? u"get-auth"_s : u"post"_s);
    }
}

void TestHttpDelivery::parkedRequestsEndAtTheirDeadline()
{
    // A hung service: those under way, those waiting in memory and those waiting in the ledger
    // all end at their deadline, each with its line, and the ledger says so.
    constexpr int parked = 50;
    HttpRecorder service;
    service.setSilent(true);
    ConsoleCapture console;
    DrivenClock clock;
    TemporaryLedger ledger;
    HttpDelivery delivery(&ledger.ledger);
    delivery.setClock(clock.clock());
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    const int total = handOverPastTheMemoryBound(delivery, service, parked, true);
    QCOMPARE(delivery.parkedCount(), parked);
    QTRY_COMPARE(service.requests().size(), HttpDelivery::maxInFlightPerHost);

    clock.now = HttpDelivery::defaultDeadline;
    delivery.endOverdue();
    QTRY_COMPARE(finished.count(), total);
    const QStringList lines = console.lines();
    QCOMPARE(
        lines.count(u"Error posting to Cloud: The request timed out before it could be sent."_s),
        total - HttpDelivery::maxInFlightPerHost);
    QCOMPARE(lines.count(u"Error posting to Cloud: The request timed out."_s),
             HttpDelivery::maxInFlightPerHost);
    QCOMPARE(lines.size(), total);
    QCOMPARE(delivery.pendingCount(), 0);

    const QList<SqlRow> rows = ledger.rows();
    QCOMPARE(rows.size(), total);
    QCOMPARE(countOf(rows, u"state"_s, u"failed"_s), total);
    QCOMPARE(countOf(rows, u"attempts"_s, u"0"_s), total - HttpDelivery::maxInFlightPerHost);
    QCOMPARE(countOf(rows, u"last_error"_s, u"The request timed out before it could be sent."_s),
             total - HttpDelivery::maxInFlightPerHost);
}

void TestHttpDelivery::aRequestPastItsDeadlineIsNeverSent()
{
    // A slow service: as many requests as may be under way, and one more that waits behind
    // them. Its deadline passes before room comes free.
    HttpRecorder service;
    service.setDelay(100ms);
    ConsoleCapture console;
    DrivenClock clock;
    TemporaryLedger ledger;
    HttpDelivery delivery(&ledger.ledger);
    delivery.setClock(clock.clock());
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    const int total = HttpDelivery::maxInFlightPerHost + 1;
    for (int i = 0; i < total; ++i)
        send(delivery, false, service.url(u"/in?n=%1"_s.arg(i)));
    clock.now = HttpDelivery::defaultDeadline;
    QTRY_COMPARE(finished.count(), total);
    // The service never gets the call that the ledger says it did not get.
    QCOMPARE(service.requests().size(), HttpDelivery::maxInFlightPerHost);
    QCOMPARE(console.lines().count(u"Error posting to Cloud."_s), 1);
    const QList<SqlRow> rows = ledger.rows();
    QCOMPARE(rows.size(), total);
    QCOMPARE(countOf(rows, u"state"_s, u"delivered"_s), HttpDelivery::maxInFlightPerHost);
    QCOMPARE(column(rows.last(), u"state"_s), u"failed"_s);
    QCOMPARE(column(rows.last(), u"attempts"_s), u"0"_s);
    QCOMPARE(column(rows.last(), u"last_error"_s),
             u"The request timed out before it could be sent."_s);
}

void TestHttpDelivery::finishGivesUpParkedRequestsWithOneLineEach()
{
    HttpRecorder service;
    service.setSilent(true);
    ConsoleCapture console;
    TemporaryLedger ledger;
    HttpDelivery delivery(&ledger.ledger);
    const int total = handOverPastTheMemoryBound(delivery, service, 20, false);
    QTRY_COMPARE(service.requests().size(), HttpDelivery::maxInFlightPerHost);

    QCOMPARE(delivery.finish(100ms), total);
    QCOMPARE(delivery.pendingCount(), 0);
    const QStringList lines = console.lines();
    QCOMPARE(lines.count(u"Error posting to Cloud: no answer before shutdown."_s),
             HttpDelivery::maxInFlightPerHost);
    QCOMPARE(lines.count(u"Error posting to Cloud: not sent before shutdown."_s),
             total - HttpDelivery::maxInFlightPerHost);
    QCOMPARE(lines.size(), total);
    const QList<SqlRow> rows = ledger.rows();
    QCOMPARE(rows.size(), total);
    QCOMPARE(countOf(rows, u"state"_s, u"given-up"_s), total);
    QCOMPARE(countOf(rows, u"last_error"_s, u"no answer before shutdown."_s),
             HttpDelivery::maxInFlightPerHost);
}

void TestHttpDelivery::ledgerKeepsNeitherPasswordNorAuthorization()
{
    HttpRecorder service;
    service.setResponse(200, "ok");
    ConsoleCapture console;
    TemporaryLedger ledger;
    HttpDelivery delivery(&ledger.ledger);
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    QUrl url = service.url(u"/in?l=01"_s);
    url.setUserName(u"urluser"_s);
    url.setPassword(u"url-s3cret"_s);
    delivery.sendAuthenticated(url, u"user"_s, u"pw-s3cret"_s, callOf(u"01 I S 0000 G A1"_s));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(service.requests().first().header("Authorization"),
             "Basic " + QByteArray("user:pw-s3cret").toBase64());

    const QList<SqlRow> rows = ledger.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(column(rows[0], u"url"_s),
             u"http://urluser@127.0.0.1:%1/in?l=01"_s.arg(service.port()));
    QCOMPARE(column(rows[0], u"record"_s), u"01 I S 0000 G A1"_s);
    QFile file(ledger.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll() + [&] {
        QFile wal(ledger.path + u"-wal"_s);
        return wal.open(QIODevice::ReadOnly) ? wal.readAll() : QByteArray();
    }();
    QVERIFY(bytes.contains("01 I S 0000 G A1"));
    for (const QByteArray& secret : {QByteArray("url-s3cret"), QByteArray("pw-s3cret"),
                                     QByteArray("user:pw-s3cret").toBase64()})
        QVERIFY2(!bytes.contains(secret), secret.constData());
}

void TestHttpDelivery::hungRequestsDoNotHoldBackLaterOnes()
{
    HttpRecorder service;
    service.setSilent(true);
    ConsoleCapture console;
    HttpDelivery delivery;
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);

    // Far more than a client object's six connections hang on the one host, and room is left
    // for two more.
    constexpr int hung = HttpDelivery::maxInFlightPerHost - 2;
    for (int i = 0; i < hung; ++i)
        delivery.sendPlain(service.url(u"/in?hung=%1"_s.arg(i)));
    QTRY_COMPARE(service.requests().size(), hung);
    // The service comes back: the next calls go out and are answered at once.
    service.setSilent(false);
    service.setResponse(200, "answered");
    delivery.sendPlain(service.url(u"/in?next=1"_s));
    delivery.sendAuthenticated(service.url(u"/in?next=2"_s), u"user"_s, u"pw"_s);
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(console.lines(), QStringList(2, u"answered"_s));
    QCOMPARE(service.requests().size(), hung + 2);
}

void TestHttpDelivery::oneHostsHungRequestsDoNotHoldBackAnothers()
{
    HttpRecorder hung;
    hung.setSilent(true);
    HttpRecorder other;
    other.setResponse(200, "answered");
    ConsoleCapture console;
    HttpDelivery delivery;
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);

    // As many as may be under way in all go to the hung host; only its share goes out, the
    // rest wait, and the other host's request goes out past them at once.
    for (int i = 0; i < HttpDelivery::maxInFlight; ++i)
        delivery.sendPlain(hung.url(u"/in?hung=%1"_s.arg(i)));
    QCOMPARE(delivery.waitingInMemory(),
             HttpDelivery::maxInFlight - HttpDelivery::maxInFlightPerHost);
    QSignalSpy arrived(&other, &HttpRecorder::requestReceived);
    delivery.sendPlain(other.url(u"/in?other=1"_s));
    QCOMPARE(delivery.waitingInMemory(),
             HttpDelivery::maxInFlight - HttpDelivery::maxInFlightPerHost);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(arrived.count(), 1);
    QCOMPARE(console.lines(), QStringList{u"answered"_s});
    QTRY_COMPARE(hung.requests().size(), HttpDelivery::maxInFlightPerHost);
}

void TestHttpDelivery::atMostMaxInFlightUnderWayOverAllHosts()
{
    // Five hung hosts, each sent its share: past maxInFlight in all, the rest wait, whichever
    // host they are for.
    constexpr int hosts = 5;
    std::vector<std::unique_ptr<HttpRecorder>> services;
    ConsoleCapture console;
    HttpDelivery delivery;
    for (int h = 0; h < hosts; ++h) {
        services.push_back(std::make_unique<HttpRecorder>());
        services.back()->setSilent(true);
        for (int i = 0; i < HttpDelivery::maxInFlightPerHost; ++i)
            delivery.sendPlain(services.back()->url(u"/in?n=%1"_s.arg(i)));
    }
    constexpr int total = hosts * HttpDelivery::maxInFlightPerHost;
    QCOMPARE(delivery.waitingInMemory(), total - HttpDelivery::maxInFlight);
    QCOMPARE(delivery.pendingCount(), total);
    const auto arrived = [&] {
        qsizetype count = 0;
        for (const auto& service : services)
            count += service->requests().size();
        return count;
    };
    QTRY_COMPARE(arrived(), HttpDelivery::maxInFlight);
    QCOMPARE(delivery.finish(0ms), total);
}

void TestHttpDelivery::onlyWebSchemesAreSent_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("plain") << false
                           << QStringList{u"Error posting to Cloud."_s,
                                          u"Test send not delivered: Unsupported URL scheme "
                                          u"\"file\"."_s};
    QTest::newRow("authenticated")
        << true << QStringList{u"Error posting to Cloud: Unsupported URL scheme \"file\"."_s};
}

void TestHttpDelivery::onlyWebSchemesAreSent()
{
    QFETCH(bool, authenticated);
    QFETCH(QStringList, lines);

    QTemporaryDir dir;
    QFile file(dir.filePath(u"local.txt"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("local content");
    file.close();

    ConsoleCapture console;
    HttpDelivery delivery;
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    QUrl url = QUrl::fromLocalFile(file.fileName());
    url.setQuery(u"x=1"_s);
    if (authenticated)
        delivery.sendAuthenticated(url, u"user"_s, u"pw"_s);
    else
        delivery.sendPlain(url);
    QCOMPARE(finished.count(), 0); // the outcome arrives after the call, as for any request
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(console.lines(), lines);
}

void TestHttpDelivery::redirects_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("line");

    // A loop: the first request and five redirects, then the failure line.
    QTest::newRow("plain, loop") << false << u"/loop"_s << 1 + HttpDelivery::maxRedirects
                                 << u"Error posting to Cloud."_s;
    QTest::newRow("authenticated, loop") << true << u"/loop"_s << 1 + HttpDelivery::maxRedirects
                                         << u"Error posting to Cloud: Too many redirects"_s;
    // The credentials never go to another host.
    QTest::newRow("authenticated, other host")
        << true << u"http://localhost:PORT/other"_s << 1
        << u"Error posting to Cloud: Redirected to another scheme or host, which the "
           u"credentials are not sent to."_s;
}

void TestHttpDelivery::redirects()
{
    QFETCH(bool, authenticated);
    QFETCH(QString, location);
    QFETCH(int, requests);
    QFETCH(QString, line);
    HttpRecorder service;
    service.setResponse(
        302, {},
        {{"Location",
          QString(location).replace(u"PORT"_s, QString::number(service.port())).toUtf8()}});
    ConsoleCapture console;
    HttpDelivery delivery;
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    if (authenticated)
        delivery.sendAuthenticated(service.url(u"/in?x=1"_s), u"user"_s, u"pw"_s);
    else
        delivery.sendPlain(service.url(u"/in?x=1"_s));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(service.requests().size(), requests);
    // The plain request's failure line is followed by the one that says why.
    QCOMPARE(console.lines().size(), authenticated ? 1 : 2);
    QVERIFY2(console.lines().first().startsWith(line), qPrintable(console.lines().first()));
    if (!authenticated)
        QVERIFY2(
            console.lines().last().startsWith(u"Test send not delivered: Too many redirects"_s),
            qPrintable(console.lines().last()));
}

void TestHttpDelivery::onlyA2xxAnswerIsADelivery_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("state");
    QTest::newRow("plain, 200") << false << 200 << u"delivered"_s;
    QTest::newRow("authenticated, 204") << true << 204 << u"delivered"_s;
    // A redirect without a place to go is not followed.
    QTest::newRow("plain, 302 not followed") << false << 302 << u"failed"_s;
    QTest::newRow("authenticated, 404") << true << 404 << u"failed"_s;
    QTest::newRow("plain, 503") << false << 503 << u"failed"_s;
}

void TestHttpDelivery::onlyA2xxAnswerIsADelivery()
{
    QFETCH(bool, authenticated);
    QFETCH(int, status);
    QFETCH(QString, state);
    HttpRecorder service;
    service.setResponse(status, "answer text");
    ConsoleCapture console;
    TemporaryLedger ledger;
    HttpDelivery delivery(&ledger.ledger);
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    send(delivery, authenticated, service.url(u"/in?x=1"_s));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(service.requests().size(), 1);
    // What is printed is the answer, as for any answer.
    QVERIFY2(!console.lines().join(u'\n').contains(u"Error posting to Cloud"_s),
             qPrintable(console.lines().join(u'\n')));
    const QList<SqlRow> rows = ledger.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(column(rows[0], u"state"_s), state);
    QCOMPARE(column(rows[0], u"attempts"_s), u"1"_s);
    QCOMPARE(column(rows[0], u"last_status"_s), QString::number(status));
    QCOMPARE(column(rows[0], u"last_error"_s),
             state == u"delivered"_s ? u"NULL"_s
                                     : u"The service answered with status %1."_s.arg(status));
}

void TestHttpDelivery::staleKeptAliveConnectionCostsNoCall()
{
    // The service closes its kept-alive connection as the next call arrives on it, as one whose
    // keep-alive timer fires just then: the call goes once more, on a fresh connection, is
    // delivered, and the ledger counts both times it went out.
    RawService service;
    service.setCloseOnRequest(2);
    ConsoleCapture console;
    TemporaryLedger ledger;
    HttpDelivery delivery(&ledger.ledger);
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    delivery.sendPlain(service.url(u"/in?n=1"_s), callOf(u"record 1"_s));
    QTRY_COMPARE(finished.count(), 1);
    delivery.sendPlain(service.url(u"/in?n=2"_s), callOf(u"record 2"_s));
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(console.lines(), QStringList(2, u"OK"_s));
    QCOMPARE(service.connections(), 2);
    const QList<SqlRow> rows = ledger.rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(column(rows[1], u"state"_s), u"delivered"_s);
    QCOMPARE(column(rows[1], u"attempts"_s), u"2"_s);
    QCOMPARE(column(rows[0], u"attempts"_s), u"1"_s);
}

void TestHttpDelivery::connectionResetMidAnswerSendsOnce_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<QByteArray>("answerStart");
    QTest::addColumn<QString>("reason");
    const QString broken = u"The connection broke before the answer was complete."_s;
    for (const bool authenticated : {false, true}) {
        const char* kind = authenticated ? "authenticated" : "plain";
        QTest::addRow("%s, before the answer", kind) << authenticated << QByteArray() << broken;
        QTest::addRow("%s, in the status line", kind)
            << authenticated << QByteArray("HTTP/1.1 20") << broken;
        QTest::addRow("%s, in the body", kind)
            << authenticated << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")
            << u"Connection closed"_s;
    }
}

void TestHttpDelivery::connectionResetMidAnswerSendsOnce()
{
    QFETCH(bool, authenticated);
    QFETCH(QByteArray, answerStart);
    QFETCH(QString, reason);

    // Left to itself, the client sends a request again when the connection breaks before the
    // answer's status line is complete (up to three times in all): one attempt, one request.
    ResettingService service(answerStart);
    ConsoleCapture console;
    TemporaryLedger ledger;
    HttpDelivery delivery(&ledger.ledger);
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    send(delivery, authenticated, service.url(u"/in?x=1"_s));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(service.requests(), 1);
    QCOMPARE(console.lines(), failureLines(authenticated, reason));
    const QList<SqlRow> rows = ledger.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(column(rows[0], u"state"_s), u"failed"_s);
    QCOMPARE(column(rows[0], u"attempts"_s), u"1"_s);
    QCOMPARE(column(rows[0], u"last_error"_s), reason);
}

void TestHttpDelivery::redirectRule_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("refusal");
    const QString otherHost =
        u"Redirected to another scheme or host, which the credentials are not sent to."_s;
    const QString downgrade = u"Redirected from https to plain http."_s;
    // With credentials: the same scheme, host and port, or https: on the same host.
    QTest::newRow("credentials, same host, other path")
        << true << u"http://pos.example/in"_s << u"http://pos.example/other"_s << QString();
    QTest::newRow("credentials, http to https, 80 to 443")
        << true << u"http://pos.example/in"_s << u"https://pos.example/in"_s << QString();
    QTest::newRow("credentials, http to https, explicit 80 to 443")
        << true << u"http://pos.example:80/in"_s << u"https://pos.example:443/in"_s << QString();
    QTest::newRow("credentials, http to https, port unchanged")
        << true << u"http://pos.example:8080/in"_s << u"https://pos.example:8080/in"_s << QString();
    QTest::newRow("credentials, http to https, other port")
        << true << u"http://pos.example:8080/in"_s << u"https://pos.example/in"_s << otherHost;
    QTest::newRow("credentials, http to https, 80 to another port")
        << true << u"http://pos.example/in"_s << u"https://pos.example:8443/in"_s << otherHost;
    QTest::newRow("credentials, http to https, other host")
        << true << u"http://pos.example/in"_s << u"https://other.example/in"_s << otherHost;
    QTest::newRow("credentials, other host")
        << true << u"http://pos.example/in"_s << u"http://other.example/in"_s << otherHost;
    QTest::newRow("credentials, same host, other port")
        << true << u"http://pos.example/in"_s << u"http://pos.example:8080/in"_s << otherHost;
    QTest::newRow("credentials, https to http")
        << true << u"https://pos.example/in"_s << u"http://pos.example/in"_s << downgrade;
    QTest::newRow("credentials, other scheme")
        << true << u"http://pos.example/in"_s << u"ftp://pos.example/in"_s
        << u"Redirected to a URL that cannot be used: Unsupported URL scheme \"ftp\"."_s;
    // Without credentials any host will do, but never from https: to http:.
    QTest::newRow("plain, other host")
        << false << u"http://pos.example/in"_s << u"http://other.example/in"_s << QString();
    QTest::newRow("plain, https to http")
        << false << u"https://pos.example/in"_s << u"http://other.example/in"_s << downgrade;
}

void TestHttpDelivery::redirectRule()
{
    QFETCH(bool, authenticated);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, refusal);
    QCOMPARE(redirectRefusal(QUrl(from), QUrl(to), authenticated), refusal);
}

void TestHttpDelivery::authenticatedRequestFollowsAnUpgradeToHttps()
{
    // A service that sends every request on to https: on its own port; the upgraded request
    // goes there, and the service's plain answer ends its handshake.
    QTcpServer service;
    QVERIFY(service.listen(QHostAddress::LocalHost, 0));
    const QByteArray upgrade = "HTTP/1.1 301 Moved Permanently\r\nLocation: https://127.0.0.1:" +
                               QByteArray::number(service.serverPort()) +
                               "/in?x=1\r\nContent-Length: 0\r\n\r\n";
    int connections = 0;
    connect(&service, &QTcpServer::newConnection, &service, [&] {
        while (QTcpSocket* socket = service.nextPendingConnection()) {
            ++connections;
            socket->write(upgrade);
        }
    });
    ConsoleCapture console;
    HttpDelivery delivery;
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    delivery.sendAuthenticated(QUrl(u"http://127.0.0.1:%1/in?x=1"_s.arg(service.serverPort())),
                               u"user"_s, u"pw"_s);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(connections, 2);
    QCOMPARE(console.lines().size(), 1);
    QVERIFY2(console.lines().first().contains(u"SSL"_s), qPrintable(console.lines().first()));
}

void TestHttpDelivery::longAnswerIsCutAndMemoryStaysBounded()
{
    constexpr qint64 size = 50 * 1024 * 1024;
    HttpRecorder service;
    service.setLongResponse(size);
    ConsoleCapture console;
    HttpDelivery delivery;
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);
    const long before = peakResidentKiB();
    delivery.sendPlain(service.url(u"/in?x=1"_s));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(console.lines().size(), 1);
    const QString line = console.lines().first();
    QCOMPARE(line, QString(64 * 1024, u'x') +
                       u" [answer cut: %1 bytes not shown]"_s.arg(size - 64 * 1024));
    // Reading stopped at 1 MiB: far from the 50 MB the service offered.
    QVERIFY2(peakResidentKiB() - before < 16 * 1024,
             qPrintable(u"peak grew by %1 KiB"_s.arg(peakResidentKiB() - before)));
}

void TestHttpDelivery::finishGivesUpWithOneLineEach()
{
    HttpRecorder service;
    service.setSilent(true);
    ConsoleCapture console;
    HttpDelivery delivery;
    constexpr int waiting = 3;
    for (int i = 0; i < HttpDelivery::maxInFlightPerHost + waiting; ++i)
        delivery.sendPlain(service.url(u"/in?n=%1"_s.arg(i)));
    delivery.sendPlain(QUrl(u"ftp://host/in?x=1"_s)); // its line is due at once
    QCOMPARE(delivery.pendingCount(), HttpDelivery::maxInFlightPerHost + waiting + 1);
    QTRY_COMPARE(service.requests().size(), HttpDelivery::maxInFlightPerHost);

    QCOMPARE(delivery.finish(100ms), HttpDelivery::maxInFlightPerHost + waiting);
    QCOMPARE(delivery.pendingCount(), 0);
    const QStringList lines = console.lines();
    QCOMPARE(lines.count(u"Error posting to Cloud."_s), 1);
    QCOMPARE(lines.count(u"Test send not delivered: Unsupported URL scheme \"ftp\"."_s), 1);
    QCOMPARE(lines.count(u"Error posting to Cloud: no answer before shutdown."_s),
             HttpDelivery::maxInFlightPerHost);
    QCOMPARE(lines.count(u"Error posting to Cloud: not sent before shutdown."_s), waiting);
    QCOMPARE(lines.size(), HttpDelivery::maxInFlightPerHost + waiting + 2);
}

void TestHttpDelivery::destroyedWithRequestsInFlight()
{
    HttpRecorder server;
    server.setSilent(true);
    ConsoleCapture console;
    {
        HttpDelivery delivery;
        for (int i = 0; i < 8; ++i)
            delivery.sendPlain(server.url(u"/in?n=%1"_s.arg(i)));
        QTRY_COMPARE(server.requests().size(), 8);
    }
    // A later request's outcome: by then the dropped ones would have printed too.
    HttpRecorder marker;
    marker.setResponse(200, "marker");
    HttpDelivery later;
    QSignalSpy finished(&later, &HttpDelivery::requestFinished);
    later.sendPlain(marker.url(u"/in?marker"_s));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(console.lines(), QStringList{u"marker"_s});
}

CIDRELAY_TEST_MAIN(TestHttpDelivery)
#include "tst_httpdelivery.moc"
