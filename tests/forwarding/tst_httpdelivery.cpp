#include "common/console.h"
#include "forwarding/httpdelivery.h"
#include "httprecorder.h"
#include "testenvironment.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Many requests at once: none is lost, cancelled before it is sent or held back by a hung
// one; redirects and answers are bounded; the end gives every request its line.
class TestHttpDelivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void burstToSlowServiceArrivesWhole_data();
    void burstToSlowServiceArrivesWhole();
    void hungRequestsDoNotHoldBackLaterOnes();
    void onlyWebSchemesAreSent_data();
    void onlyWebSchemesAreSent();
    void redirects_data();
    void redirects();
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

    // Three times as many requests as may be under way, 1.5 s per answer: the last ones wait
    // 3 s before they are sent and are answered 4.5 s after the burst, longer than the 4 s
    // timeout, which therefore must not run while they wait. Each answer has 2.5 s to spare on
    // a loaded machine.
    constexpr int burst = 3 * HttpDelivery::maxInFlight;
    HttpRecorder server;
    server.setDelay(1500ms);
    server.setResponse(200, "ok");
    ConsoleCapture console;
    HttpDelivery delivery;
    delivery.setTimeout(4000ms);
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

void TestHttpDelivery::hungRequestsDoNotHoldBackLaterOnes()
{
    HttpRecorder service;
    service.setSilent(true);
    ConsoleCapture console;
    HttpDelivery delivery;
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);

    // Far more than a client object's six connections hang on the one host.
    constexpr int hung = 32;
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

void TestHttpDelivery::onlyWebSchemesAreSent_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << false << u"Error posting to Cloud."_s;
    QTest::newRow("authenticated")
        << true << u"Error posting to Cloud: Unsupported URL scheme \"file\"."_s;
}

void TestHttpDelivery::onlyWebSchemesAreSent()
{
    QFETCH(bool, authenticated);
    QFETCH(QString, line);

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
    QCOMPARE(console.lines(), QStringList{line});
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
    QCOMPARE(console.lines().size(), 1);
    QVERIFY2(console.lines().first().startsWith(line), qPrintable(console.lines().first()));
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
    for (int i = 0; i < HttpDelivery::maxInFlight + waiting; ++i)
        delivery.sendPlain(service.url(u"/in?n=%1"_s.arg(i)));
    delivery.sendPlain(QUrl(u"ftp://host/in?x=1"_s)); // its line is due at once
    QCOMPARE(delivery.pendingCount(), HttpDelivery::maxInFlight + waiting + 1);
    QTRY_COMPARE(service.requests().size(), HttpDelivery::maxInFlight);

    QCOMPARE(delivery.finish(100ms), HttpDelivery::maxInFlight + waiting);
    QCOMPARE(delivery.pendingCount(), 0);
    const QStringList lines = console.lines();
    QCOMPARE(lines.count(u"Error posting to Cloud."_s), 1);
    QCOMPARE(lines.count(u"Error posting to Cloud: no answer before shutdown."_s),
             HttpDelivery::maxInFlight);
    QCOMPARE(lines.count(u"Error posting to Cloud: not sent before shutdown."_s), waiting);
    QCOMPARE(lines.size(), HttpDelivery::maxInFlight + waiting + 1);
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
