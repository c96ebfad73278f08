// SPDX-License-Identifier: MIT
// Calls that did not reach the service: tried again with retry_for_minutes (the service's relay
// in this process, on a driven clock), kept across a restart and sent again on request
// (cidrelayd as a real process).
#include "app/relay.h"
#include "common/console.h"
#include "httprecorder.h"
#include "program.h"
#include "sqlitefiles.h"
#include "testenvironment.h"
#include "window/headlesstoolkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>
#include <optional>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// A call record from the unit whose phone is `phone`, to `port`.
void sendCall(quint16 port, const QByteArray& phone)
{
    QUdpSocket unit;
    const QByteArray datagram =
        "^^<U>000001$01 I S 0000 G A1 01/01 12:00 PM " + phone + "       CALLER\r\n";
    QCOMPARE(unit.writeDatagram(datagram, QHostAddress::LocalHost, port), datagram.size());
}

// One delivery of the ledger as the tests look at it.
struct LedgerRow
{
    QString key;
    QString state;
    QString attempts;
    std::optional<QString> retryAt;
    std::optional<QString> lastStatus;
};

} // namespace

class TestRedelivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void retriesOffSendEachCallOnceAsBefore_data();
    void retriesOffSendEachCallOnceAsBefore();
    void retriesDeliverEveryCallOnceTheServiceIsBack();
    void aWaitingRetryOutlivesTheEndAndARestart_data();
    void aWaitingRetryOutlivesTheEndAndARestart();
    void resendFailedSendsWhatWasNotDelivered();
    void resendFailedGoesThroughEveryPage();
    void callsNotForwardedAreResentOnceTheUrlWorks();
    void killedWithRequestsOnTheWireThenResent();
    void retriesOutliveALedgerLockedAtTheEnd();

private:
    // The settings file of the service, with the web service's URL and `extraSettings`.
    QString writeSettings(const QByteArray& extraSettings);
    void startService(Program& service, const QByteArray& extraSettings);
    void stopService(Program& service);
    // cidrelayd --resend-failed with `arguments`, run to its end.
    void resendFailed(Program& resend, const QStringList& arguments);
    // The deliveries of the ledger, oldest first.
    QList<LedgerRow> ledger() const;
    QString ledgerPath() const { return m_ledgerPath; }

    std::unique_ptr<QTemporaryDir> m_home;
    // The ledger of cidrelayd in the test's home, or of a relay in this process.
    QString m_ledgerPath;
    QProcessEnvironment m_environment;
    quint16 m_port = 0;
    std::unique_ptr<HttpRecorder> m_web;
};

void TestRedelivery::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_ledgerPath = m_home->filePath(u".local/state/cidrelay/deliveries.sqlite"_s);
    m_port = freeUdpPort();
    m_web = std::make_unique<HttpRecorder>();
    m_environment = serviceEnvironment(m_home->path());
}

QString TestRedelivery::writeSettings(const QByteArray& extraSettings)
{
    const QString settings = m_home->filePath(u"service.conf"_s);
    QFile file(settings);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(settings));
    file.write("[General]\nusing_supplied_url=true\nsupplied_url=\"" + m_web->baseUrl().toUtf8() +
               "/in?p=%Phone\"\n" + extraSettings);
    return settings;
}

void TestRedelivery::startService(Program& service, const QByteArray& extraSettings)
{
    const QString settings = writeSettings(extraSettings);
    service.start(QStringLiteral(CIDRELAYD_PATH),
                  {u"--settings"_s, settings, u"--port"_s, QString::number(m_port)});
    QTRY_VERIFY2(service.output().contains(u"Listening for caller-ID records"_s),
                 qPrintable(service.output()));
}

void TestRedelivery::stopService(Program& service)
{
    service.signal(SIGTERM);
    QVERIFY(service.process().waitForFinished(20000));
    QCOMPARE(service.process().exitCode(), 0);
}

void TestRedelivery::resendFailed(Program& resend, const QStringList& arguments)
{
    resend.start(
        QStringLiteral(CIDRELAYD_PATH),
        QStringList{u"--settings"_s, m_home->filePath(u"service.conf"_s), u"--resend-failed"_s} +
            arguments);
    // The loopback service answers from this event loop.
    QTRY_VERIFY_WITH_TIMEOUT(resend.process().state() == QProcess::NotRunning, 30000);
    QCOMPARE(resend.process().exitStatus(), QProcess::NormalExit);
}

QList<LedgerRow> TestRedelivery::ledger() const
{
    QList<LedgerRow> rows;
    const auto read =
        rowsIfAny(ledgerPath(), u"SELECT delivery_key, state, attempts, retry_at, last_status "
                                u"FROM deliveries ORDER BY id"_s);
    for (const QList<std::optional<QString>>& row : read.value_or(decltype(read)::value_type()))
        rows.append({row.at(0).value_or(QString()), row.at(1).value_or(QString()),
                     row.at(2).value_or(QString()), row.at(3), row.at(4)});
    return rows;
}

void TestRedelivery::retriesOffSendEachCallOnceAsBefore_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::newRow("absent") << QByteArray();
    QTest::newRow("empty") << QByteArray("retry_for_minutes=\n");
    QTest::newRow("0") << QByteArray("retry_for_minutes=0\n");
}

void TestRedelivery::retriesOffSendEachCallOnceAsBefore()
{
    QFETCH(QByteArray, setting);
    // An answer that says "not now": without retries the call is sent once, and it is not
    // delivered.
    m_web->setResponse(503, "busy");
    Program service(m_environment);
    startService(service, setting);
    sendCall(m_port, "555-0101");
    sendCall(m_port, "555-0102");
    QTRY_COMPARE(m_web->requests().size(), 2);
    QTRY_COMPARE(service.output().count(u"busy"_s), 2);
    QTRY_VERIFY(ledger().size() == 2 && ledger().at(1).state == u"failed"_s);
    stopService(service);

    QCOMPARE(m_web->requests().size(), 2);
    for (const HttpRecorder::Request& request : m_web->requests()) {
        QCOMPARE(request.method, "POST");
        QVERIFY2(!request.hasHeader("Idempotency-Key"), request.raw.constData());
    }
    for (const LedgerRow& row : ledger()) {
        QCOMPARE(row.state, u"failed"_s);
        QCOMPARE(row.attempts, u"1"_s);
        QCOMPARE(row.lastStatus, u"503"_s);
        QCOMPARE(row.retryAt, std::nullopt);
    }
    QVERIFY(!service.output().contains(u"tried again"_s));

    // Not delivered, so it can be sent again.
    m_web->setResponse(200, "ok");
    Program resend(m_environment);
    resendFailed(resend, {});
    QCOMPARE(resend.process().exitCode(), 0);
    QVERIFY2(resend.output().contains(u"Delivered 2 of 2."_s), qPrintable(resend.output()));
    QCOMPARE(m_web->requests().size(), 4);
    QSet<QByteArray> resentKeys;
    for (const HttpRecorder::Request& request : m_web->requests().mid(2))
        resentKeys.insert(request.header("Idempotency-Key"));
    QSet<QByteArray> ledgerKeys;
    for (const LedgerRow& row : ledger()) {
        QCOMPARE(row.state, u"delivered"_s);
        QCOMPARE(row.lastStatus, u"200"_s);
        ledgerKeys.insert(row.key.toLatin1());
    }
    // A call sent once more carries its key, so that the service can drop a repeat.
    QCOMPARE(resentKeys, ledgerKeys);
}

void TestRedelivery::retriesDeliverEveryCallOnceTheServiceIsBack()
{
    // Down: connections are refused.
    QVERIFY(m_web->setRefusing(true));
    ConsoleCapture console;
    const auto printed = [&console](const QString& text) {
        return console.lines().join(u'\n').count(text);
    };
    HeadlessToolkit controls;
    RelaySetup setup;
    setup.port = 0;
    setup.settingsFile = writeSettings("retry_for_minutes=2\n");
    setup.service = true;
    Relay relay(controls, std::move(setup));
    // In this process's own state folder.
    m_ledgerPath = qEnvironmentVariable("XDG_STATE_HOME") + u"/cidrelay/deliveries.sqlite"_s;
    // The waits between attempts pass on this clock, moved by the test.
    RetryScheduler& retries = relay.forwarder().retries();
    QDateTime now = QDateTime::currentDateTimeUtc();
    retries.setClock([&now] { return now; });
    // Moves the clock on and has the retries due then taken back: once the ledger has
    // answered, the next move cannot meet a look that is still under way.
    const auto wait = [&](std::chrono::seconds seconds) {
        now = now.addSecs(seconds.count());
        QSignalSpy taken(relay.deliveryLedger(), &DeliveryLedger::retriesTaken);
        retries.sendDue();
        const bool answered = QTest::qWaitFor([&taken] { return !taken.isEmpty(); }, 20000);
        QCoreApplication::processEvents();
        return answered;
    };
    QVERIFY(relay.start());
    QCOMPARE(printed(u"Failed deliveries are tried again for up to 2 minutes after the call."_s),
             1);
    const QList<QByteArray> phones = {"555-0101", "555-0102", "555-0103"};
    for (const QByteArray& phone : phones)
        sendCall(relay.port(), phone);
    // The first attempt and the one 2 s later are refused.
    QTRY_COMPARE(printed(u"will be tried again"_s), phones.size());
    QVERIFY(wait(std::chrono::seconds(1)));
    QCOMPARE(printed(u"will be tried again"_s), phones.size());
    QVERIFY(wait(std::chrono::seconds(1)));
    QTRY_COMPARE_WITH_TIMEOUT(printed(u"will be tried again"_s), 2 * phones.size(), 20000);
    // Up again, but not ready yet: the third attempt, 5 s later, is answered "not now".
    m_web->setResponse(503, "starting");
    QVERIFY(m_web->setRefusing(false));
    QVERIFY(wait(std::chrono::seconds(5)));
    QTRY_COMPARE_WITH_TIMEOUT(m_web->requests().size(), phones.size(), 20000);
    QTRY_COMPARE(printed(u"will be tried again"_s), 3 * phones.size());
    m_web->setResponse(200, "ok");
    // The fourth, 15 s later, is delivered.
    QVERIFY(wait(std::chrono::seconds(14)));
    QCOMPARE(m_web->requests().size(), phones.size());
    QVERIFY(wait(std::chrono::seconds(1)));
    QTRY_COMPARE_WITH_TIMEOUT(m_web->requests().size(), 2 * phones.size(), 20000);
    QTRY_COMPARE(printed(u"ok"_s), phones.size());
    QTRY_VERIFY(ledger().size() == phones.size() &&
                std::ranges::all_of(
                    ledger(), [](const LedgerRow& row) { return row.state == u"delivered"_s; }));
    relay.finish();

    QHash<QByteArray, QByteArrayList> keysByTarget;
    for (const HttpRecorder::Request& request : m_web->requests())
        keysByTarget[request.target].append(request.header("Idempotency-Key"));
    QCOMPARE(keysByTarget.size(), phones.size());
    QStringList ledgerKeys;
    for (const LedgerRow& row : ledger()) {
        ledgerKeys.append(row.key);
        QCOMPARE(row.attempts, u"4"_s);
        QCOMPARE(row.retryAt, std::nullopt);
    }
    for (const QByteArrayList& keys : std::as_const(keysByTarget)) {
        // Each attempt of a call carries the call's own key, the one of its entry.
        QCOMPARE(keys.size(), 2);
        QCOMPARE(keys.at(0), keys.at(1));
        QVERIFY(ledgerKeys.contains(QString::fromLatin1(keys.at(0))));
        ledgerKeys.removeOne(QString::fromLatin1(keys.at(0)));
    }
    QVERIFY(ledgerKeys.isEmpty());
}

void TestRedelivery::aWaitingRetryOutlivesTheEndAndARestart_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("stateAtTheEnd");
    // Refused, the call waits to be tried again when SIGTERM comes.
    QTest::newRow("ended while waiting for a retry") << SIGTERM << false << u"pending"_s;
    // The end cuts short a request that waits for its answer.
    QTest::newRow("ended while waiting for an answer") << SIGTERM << true << u"pending"_s;
    QTest::newRow("killed while waiting for an answer") << SIGKILL << true << u"pending"_s;
}

void TestRedelivery::aWaitingRetryOutlivesTheEndAndARestart()
{
    QFETCH(int, signal);
    QFETCH(bool, silent);
    QFETCH(QString, stateAtTheEnd);
    if (silent)
        m_web->setSilent(true);
    else
        QVERIFY(m_web->setRefusing(true));
    {
        Program service(m_environment);
        startService(service, "retry_for_minutes=5\n");
        sendCall(m_port, "555-0101");
        if (silent)
            QTRY_COMPARE(m_web->requests().size(), 1);
        else
            QTRY_VERIFY(service.output().contains(u"will be tried again"_s));
        QTRY_COMPARE(ledger().size(), 1);
        service.signal(signal);
        QVERIFY(service.process().waitForFinished(20000));
    }
    QCOMPARE(ledger().size(), 1);
    const LedgerRow waiting = ledger().first();
    QCOMPARE(waiting.state, stateAtTheEnd);

    const qsizetype before = m_web->requests().size();
    m_web->setSilent(false);
    QVERIFY(m_web->setRefusing(false));
    Program restarted(m_environment);
    startService(restarted, "retry_for_minutes=5\n");
    QTRY_COMPARE_WITH_TIMEOUT(m_web->requests().size(), before + 1, 30000);
    const HttpRecorder::Request retry = m_web->requests().last();
    QCOMPARE(retry.target, "/in?p=555-0101%20%20%20%20%20%20%20");
    QCOMPARE(retry.header("Idempotency-Key"), waiting.key.toLatin1());
    if (before > 0)
        QCOMPARE(m_web->requests().first().header("Idempotency-Key"), waiting.key.toLatin1());
    QTRY_COMPARE(ledger().first().state, u"delivered"_s);
    QCOMPARE(ledger().size(), 1);
    stopService(restarted);
}

void TestRedelivery::resendFailedSendsWhatWasNotDelivered()
{
    // Without retries, calls made while the service is down fail.
    QVERIFY(m_web->setRefusing(true));
    {
        Program service(m_environment);
        startService(service, {});
        sendCall(m_port, "555-0101");
        sendCall(m_port, "555-0102");
        QTRY_VERIFY(ledger().size() == 2 && ledger().at(0).state == u"failed"_s &&
                    ledger().at(1).state == u"failed"_s);
        stopService(service);
    }
    const QList<LedgerRow> failed = ledger();
    // The first was made three days ago.
    executeOnFile(ledgerPath(), u"UPDATE deliveries SET created = '2000-01-01T00:00:00.000Z' "
                                u"WHERE id = (SELECT min(id) FROM deliveries)"_s);
    QVERIFY(m_web->setRefusing(false));

    Program recent(m_environment);
    resendFailed(recent, {u"--since"_s, u"1d"_s});
    QCOMPARE(recent.process().exitCode(), 0);
    QCOMPARE(m_web->requests().size(), 1);
    QCOMPARE(m_web->requests().first().target, "/in?p=555-0102%20%20%20%20%20%20%20");
    QVERIFY2(recent.output().contains(u"Delivered: "_s) &&
                 recent.output().contains(u"555-0102"_s) &&
                 recent.output().contains(u"Delivered 1 of 1."_s),
             qPrintable(recent.output()));
    // The same delivery, now delivered.
    QCOMPARE(ledger().at(1).key, failed.at(1).key);
    QCOMPARE(ledger().at(1).state, u"delivered"_s);
    QCOMPARE(ledger().at(0).state, u"failed"_s);

    // The service is not ready: that is no delivery.
    m_web->setResponse(503, "starting");
    Program all(m_environment);
    resendFailed(all, {});
    QCOMPARE(all.process().exitCode(), 1);
    QCOMPARE(m_web->requests().size(), 2);
    QCOMPARE(m_web->requests().last().target, "/in?p=555-0101%20%20%20%20%20%20%20");
    QVERIFY2(all.output().contains(u"Not delivered: "_s) &&
                 all.output().contains(u"Delivered 0 of 1."_s),
             qPrintable(all.output()));
    QCOMPARE(ledger().at(0).key, failed.at(0).key);
    QCOMPARE(ledger().at(0).state, u"failed"_s);
    QCOMPARE(ledger().at(0).attempts, u"2"_s);

    Program nothingLeft(m_environment);
    m_web->setResponse(200, "ok");
    resendFailed(nothingLeft, {});
    QCOMPARE(nothingLeft.process().exitCode(), 0);
    QCOMPARE(ledger().at(0).state, u"delivered"_s);

    Program wrong(m_environment);
    resendFailed(wrong, {u"--since"_s, u"yesterday"_s});
    QCOMPARE(wrong.process().exitCode(), 2);
    QCOMPARE(m_web->requests().size(), 3);
}

void TestRedelivery::resendFailedGoesThroughEveryPage()
{
    // More failed calls than are sent at once, as a long outage leaves them.
    constexpr int calls = 1234;
    QVERIFY(QDir().mkpath(QFileInfo(ledgerPath()).path()));
    executeOnFile(ledgerPath(),
                  u"CREATE TABLE deliveries (id INTEGER PRIMARY KEY AUTOINCREMENT, delivery_key "
                  u"TEXT NOT NULL UNIQUE, created TEXT NOT NULL, record TEXT NOT NULL, url TEXT "
                  u"NOT NULL, kind TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, state "
                  u"TEXT NOT NULL, last_status INTEGER, last_error TEXT, updated TEXT NOT NULL, "
                  u"parked INTEGER);"
                  u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  u"INSERT INTO deliveries (delivery_key, created, record, url, kind, attempts, "
                  u"state, last_error, updated) SELECT 'key-' || i, '2031-01-01T00:00:00.000Z', "
                  u"'record ' || i, '%2/in?n=' || i, 'post', 1, 'failed', 'Connection refused', "
                  u"'2031-01-01T00:00:00.000Z' FROM n;"_s.arg(calls)
                      .arg(m_web->baseUrl()));
    QFile settings(m_home->filePath(u"service.conf"_s));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nusing_supplied_url=true\n");
    settings.close();

    Program resend(m_environment);
    resendFailed(resend, {});
    QCOMPARE(resend.process().exitCode(), 0);
    QVERIFY2(resend.output().contains(u"Delivered %1 of %1."_s.arg(calls)),
             qPrintable(resend.output().right(400)));
    QCOMPARE(resend.output().count(u"Delivered: "_s), calls);
    // Each once.
    QSet<QByteArray> targets;
    for (const HttpRecorder::Request& request : m_web->requests())
        targets.insert(request.target);
    QCOMPARE(m_web->requests().size(), calls);
    QCOMPARE(targets.size(), calls);
    for (const int n : {1, 500, 501, calls})
        QVERIFY(targets.contains("/in?n=" + QByteArray::number(n)));
    QTRY_VERIFY(std::ranges::all_of(ledger(), [](const LedgerRow& row) {
        return row.state == u"delivered"_s && row.attempts == u"2"_s;
    }));
}

void TestRedelivery::callsNotForwardedAreResentOnceTheUrlWorks()
{
    // The service was set up without a URL: calls are logged, and kept as not forwarded.
    const QString settingsPath = m_home->filePath(u"service.conf"_s);
    {
        QFile settings(settingsPath);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nusing_supplied_url=true\nsupplied_url=\n");
    }
    {
        Program service(m_environment);
        service.start(QStringLiteral(CIDRELAYD_PATH),
                      {u"--settings"_s, settingsPath, u"--port"_s, QString::number(m_port)});
        QTRY_VERIFY2(service.output().contains(u"Listening for caller-ID records"_s),
                     qPrintable(service.output()));
        sendCall(m_port, "555-0101");
        sendCall(m_port, "555-0102");
        QTRY_VERIFY(ledger().size() == 2 && ledger().at(0).state == u"not-forwarded"_s &&
                    ledger().at(1).state == u"not-forwarded"_s);
        stopService(service);
    }
    QCOMPARE(m_web->requests().size(), 0);
    const auto kept = rowsIfAny(ledgerPath(), u"SELECT url, last_error, attempts, record, "
                                              u"call_values FROM deliveries ORDER BY id"_s);
    QVERIFY(kept && kept->size() == 2);
    QCOMPARE(kept->at(0).at(0), std::optional(QString()));
    QCOMPARE(kept->at(0).at(1), std::optional(u"the supplied URL is empty"_s));
    QCOMPARE(kept->at(0).at(2), std::optional(u"0"_s));
    QVERIFY(kept->at(0).at(3).value_or(QString()).contains(u"555-0101"_s));
    QVERIFY(kept->at(0).at(4).value_or(QString()).contains(u"\"unit_number\":\"000001\""_s));

    // Resent while there is still no URL: nothing goes out, and each line says why.
    Program tooEarly(m_environment);
    resendFailed(tooEarly, {});
    QCOMPARE(tooEarly.process().exitCode(), 1);
    QVERIFY2(tooEarly.output().count(u"Not delivered: "_s) == 2 &&
                 tooEarly.output().contains(u": the supplied URL is empty"_s) &&
                 tooEarly.output().contains(u"Delivered 0 of 2."_s),
             qPrintable(tooEarly.output()));
    QCOMPARE(m_web->requests().size(), 0);
    QCOMPARE(ledger().at(0).state, u"not-forwarded"_s);

    // Once the URL works, each is built from it with the values of its call, and delivered.
    writeSettings({});
    Program resend(m_environment);
    resendFailed(resend, {});
    QCOMPARE(resend.process().exitCode(), 0);
    QVERIFY2(resend.output().contains(u"Delivered 2 of 2."_s), qPrintable(resend.output()));
    QSet<QByteArray> targets;
    for (const HttpRecorder::Request& request : m_web->requests())
        targets.insert(request.target);
    QCOMPARE(targets, (QSet<QByteArray>{"/in?p=555-0101%20%20%20%20%20%20%20",
                                        "/in?p=555-0102%20%20%20%20%20%20%20"}));
    QTRY_VERIFY(ledger().at(0).state == u"delivered"_s && ledger().at(1).state == u"delivered"_s);
    // The ledger now says where each went.
    const auto sent = rowsIfAny(ledgerPath(), u"SELECT url FROM deliveries ORDER BY id"_s);
    QVERIFY(sent && sent->size() == 2);
    QCOMPARE(sent->at(1).at(0),
             std::optional(m_web->baseUrl() + u"/in?p=555-0102%20%20%20%20%20%20%20"_s));
}

void TestRedelivery::killedWithRequestsOnTheWireThenResent()
{
    // A service that takes the calls and does not answer; the relay is killed meanwhile.
    m_web->setSilent(true);
    const QList<QByteArray> phones = {"555-0101", "555-0102", "555-0103"};
    {
        Program service(m_environment);
        startService(service, {});
        for (const QByteArray& phone : phones)
            sendCall(m_port, phone);
        QTRY_COMPARE(m_web->requests().size(), phones.size());
        // The ledger counts each request as it goes out, before any answer.
        QTRY_VERIFY(ledger().size() == phones.size() &&
                    std::ranges::all_of(ledger(), [](const LedgerRow& row) {
                        return row.state == u"pending"_s && row.attempts == u"1"_s;
                    }));
        service.signal(SIGKILL);
        QVERIFY(service.process().waitForFinished(20000));
    }
    const QList<LedgerRow> left = ledger();
    // The next start marks them interrupted; without retries it sends nothing by itself.
    m_web->setSilent(false);
    {
        Program restarted(m_environment);
        startService(restarted, {});
        QTRY_VERIFY(restarted.output().contains(u"marked interrupted"_s));
        stopService(restarted);
    }
    QCOMPARE(m_web->requests().size(), phones.size());

    // Sent once more on request: the service may have them already, and each carries its key.
    Program resend(m_environment);
    resendFailed(resend, {});
    QCOMPARE(resend.process().exitCode(), 0);
    QVERIFY2(resend.output().count(u"(it may have reached the service before)"_s) == phones.size(),
             qPrintable(resend.output()));
    QCOMPARE(m_web->requests().size(), 2 * phones.size());
    QSet<QByteArray> keys;
    for (const HttpRecorder::Request& request : m_web->requests().mid(phones.size()))
        keys.insert(request.header("Idempotency-Key"));
    QSet<QByteArray> expected;
    for (const LedgerRow& row : left)
        expected.insert(row.key.toLatin1());
    QCOMPARE(keys, expected);
    for (const LedgerRow& row : ledger()) {
        QCOMPARE(row.state, u"delivered"_s);
        QCOMPARE(row.attempts, u"2"_s);
    }
}

void TestRedelivery::retriesOutliveALedgerLockedAtTheEnd()
{
    QVERIFY(m_web->setRefusing(true));
    const QList<QByteArray> phones = {"555-0101", "555-0102", "555-0103"};
    {
        Program service(m_environment);
        startService(service, "retry_for_minutes=5\n");
        QTRY_VERIFY(QFile::exists(ledgerPath()));
        // Another program holds the ledger's write lock from before the calls to after the end.
        LockHolder lock(ledgerPath(), "BEGIN IMMEDIATE;", std::chrono::minutes(1));
        for (const QByteArray& phone : phones)
            sendCall(m_port, phone);
        QTRY_COMPARE(service.output().count(u"will be tried again"_s), phones.size());
        service.signal(SIGTERM);
        QVERIFY(service.process().waitForFinished(20000));
        QCOMPARE(service.process().exitCode(), 0);
        // Their entries and the retries they wait for are kept for the next start.
        QVERIFY2(service.output().contains(u"the next start writes them first."_s),
                 qPrintable(service.output()));
        QVERIFY(lock.holding());
    }
    QCOMPARE(ledger().size(), 0);

    // The next start writes what the end kept, and every call is tried again.
    QVERIFY(m_web->setRefusing(false));
    Program restarted(m_environment);
    startService(restarted, "retry_for_minutes=5\n");
    QTRY_COMPARE_WITH_TIMEOUT(m_web->requests().size(), phones.size(), 30000);
    QTRY_VERIFY(ledger().size() == phones.size() &&
                std::ranges::all_of(
                    ledger(), [](const LedgerRow& row) { return row.state == u"delivered"_s; }));
    QSet<QByteArray> keys;
    for (const HttpRecorder::Request& request : m_web->requests())
        keys.insert(request.header("Idempotency-Key"));
    QCOMPARE(keys.size(), phones.size());
    stopService(restarted);
}

CIDRELAY_TEST_MAIN(TestRedelivery)
#include "tst_redelivery.moc"
