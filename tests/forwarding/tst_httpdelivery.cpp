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

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Many requests at once: none is lost or cancelled before it is sent.
class TestHttpDelivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void burstToSlowServiceArrivesWhole_data();
    void burstToSlowServiceArrivesWhole();
    void hostsDoNotWaitForEachOther();
    void onlyWebSchemesAreSent_data();
    void onlyWebSchemesAreSent();
    void destroyedWithRequestsInFlight();
};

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

    // 24 requests, six answered at a time, 400 ms per answer: the last ones wait 1.2 s before
    // they are sent, longer than the 1 s timeout, which therefore must not run while they wait.
    constexpr int burst = 24;
    HttpRecorder server;
    server.setDelay(400ms);
    server.setResponse(200, "ok");
    ConsoleCapture console;
    HttpDelivery delivery;
    delivery.setTimeout(1000ms);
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

void TestHttpDelivery::hostsDoNotWaitForEachOther()
{
    HttpRecorder stuck;
    stuck.setSilent(true);
    HttpRecorder answering;
    answering.setResponse(200, "answered");
    ConsoleCapture console;
    HttpDelivery delivery;
    delivery.setTimeout(1000ms);
    QSignalSpy finished(&delivery, &HttpDelivery::requestFinished);

    for (int i = 0; i < HttpDelivery::maxInFlightPerHost + 2; ++i)
        delivery.sendPlain(stuck.url(u"/in?n=%1"_s.arg(i)));
    delivery.sendPlain(answering.url(u"/in?other"_s));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(console.lines(), QStringList{u"answered"_s});
    // The stuck host holds six requests; the others wait unsent, so their time has not begun.
    QCOMPARE(stuck.requests().size(), HttpDelivery::maxInFlightPerHost);

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1 + HttpDelivery::maxInFlightPerHost, 10000);
    QTRY_COMPARE(stuck.requests().size(), HttpDelivery::maxInFlightPerHost + 2);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1 + HttpDelivery::maxInFlightPerHost + 2, 10000);
    const QStringList failures(HttpDelivery::maxInFlightPerHost + 2, u"Error posting to Cloud."_s);
    QCOMPARE(console.lines(), QStringList{u"answered"_s} + failures);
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

void TestHttpDelivery::destroyedWithRequestsInFlight()
{
    HttpRecorder server;
    server.setSilent(true);
    ConsoleCapture console;
    {
        HttpDelivery delivery;
        for (int i = 0; i < HttpDelivery::maxInFlightPerHost + 1; ++i)
            delivery.sendPlain(server.url(u"/in?n=%1"_s.arg(i)));
        QTRY_COMPARE(server.requests().size(), HttpDelivery::maxInFlightPerHost);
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
