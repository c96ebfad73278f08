#include "app/console.h"
#include "calllog/dbmanager.h"
#include "httprecorder.h"
#include "intake/udplistener.h"
#include "recordingtoolkit.h"
#include "testenvironment.h"
#include "window/viewcontroller.h"

#include <QTest>
#include <QUdpSocket>

using namespace Qt::StringLiterals;

// Datagrams go over loopback to the real socket; records end up in a real SQLite file, the
// recorded log view and a real HTTP server on loopback.
class TestDispatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void repeatWithinWindowHasNoEffect();
    void sameRecordBehindAnotherHeaderIsHandledAgain();
    void basicUnitForwardsStartRecordsOnly();
    void forwardedValues_data();
    void forwardedValues();
    void detailRecordWithoutStatusParameterIsDroppedAndRemembered();
    void callLogGetsTheRingTypeAndTheLogViewNoHeader();
    void unmatchedTextsLeaveNoTrace_data();
    void unmatchedTextsLeaveNoTrace();
    void burstLosesNothing();
    void portAlreadyTaken();

private:
    void send(const QByteArray& datagram);
    // Sends a distinct record and waits until it shows: everything sent before was handled.
    void sync();
    QStringList logLines() const;
    QStringList queries() const;

    std::unique_ptr<RecordingToolkit> toolkit;
    std::unique_ptr<ViewController> controller;
    std::unique_ptr<HttpRecorder> service;
    QUdpSocket sender;
    int syncCount = 0;
};

namespace {

const QByteArray header = "^^<U>000042$";
const QByteArray startRecord = "01 I S 0000 G A1 01/01 12:00 PM 555-0100       JANE DOE";
const QByteArray endRecord = "01 I E 0030 G A1 01/01 12:01 PM 555-0100       JANE DOE";
const QByteArray detailRecord = "02 N             01/01 12:00:00";
const QString everyVariable =
    u"?u=%UnitNumber&l=%Line&t=%Time&p=%Phone&n=%Name&io=%IO&se=%SE&s=%Status&d=%Duration"
    u"&rn=%RingNumber&rt=%RingType"_s;

} // namespace

void TestDispatch::initTestCase()
{
    DBManager::shared().createDatabase();
}

void TestDispatch::init()
{
    DBManager::shared().clearLog();
    service = std::make_unique<HttpRecorder>();
    toolkit = std::make_unique<RecordingToolkit>();
    controller = std::make_unique<ViewController>(*toolkit);
    controller->listenPort = 0;
    controller->startListening();
    QVERIFY(controller->_socket);
    toolkit->setOn(Control::rbPastedUrl, true);
    toolkit->setOn(Control::rbDeluxeUnit, true);
    toolkit->setText(Control::tbStatus, u"s"_s);
    toolkit->setText(Control::tbSuppliedUrl,
                     u"http://127.0.0.1:%1/in"_s.arg(service->port()) + everyVariable);
}

void TestDispatch::cleanup()
{
    controller.reset();
    toolkit.reset();
    service.reset();
}

void TestDispatch::send(const QByteArray& datagram)
{
    QCOMPARE(
        sender.writeDatagram(datagram, QHostAddress::LocalHost, controller->_socket->localPort()),
        datagram.size());
}

void TestDispatch::sync()
{
    const QByteArray marker = "SYNC" + QByteArray::number(++syncCount);
    send(header + "09 O S 0000 G A1 01/01 12:00 PM 555-0999       " + marker);
    QTRY_VERIFY(toolkit->logView.contains(QString::fromLatin1(marker)));
}

QStringList TestDispatch::logLines() const
{
    // Every line ends with CR LF, so the last piece is empty.
    QStringList lines = toolkit->logView.split(u"\r\n"_s);
    lines.removeLast();
    return lines;
}

QStringList TestDispatch::queries() const
{
    QStringList result;
    for (const HttpRecorder::Request& request : service->requests())
        result.append(QString::fromLatin1(request.target.mid(request.target.indexOf('?') + 1)));
    return result;
}

void TestDispatch::repeatWithinWindowHasNoEffect()
{
    send(header + startRecord + "\r\n");
    send(header + startRecord + "\r\n");
    sync();
    QCOMPARE(logLines().size(), 2); // the record and the sync
    QCOMPARE(DBManager::shared().loadLatestCalls(25).size(), 2);
    QTRY_COMPARE(service->requests().size(), 2);
}

void TestDispatch::sameRecordBehindAnotherHeaderIsHandledAgain()
{
    send(header + startRecord);
    send("^^<U>000043$" + startRecord);
    sync();
    QCOMPARE(logLines().mid(0, 2), QStringList(2, QString::fromLatin1(startRecord)));
    QTRY_COMPARE(service->requests().size(), 3);
    QVERIFY(queries().at(0).startsWith(u"u=000042&"));
    QVERIFY(queries().at(1).startsWith(u"u=000043&"));
}

void TestDispatch::basicUnitForwardsStartRecordsOnly()
{
    toolkit->setOn(Control::rbDeluxeUnit, false);
    toolkit->setOn(Control::rbBasicUnit, true);
    toolkit->setText(Control::tbStatus, QString());
    send(header + endRecord);
    send(header + detailRecord);
    send(header + startRecord);
    sync();
    QCOMPARE(logLines(),
             (QStringList{QString::fromLatin1(endRecord), QString::fromLatin1(detailRecord),
                          QString::fromLatin1(startRecord), logLines().last()}));
    QCOMPARE(DBManager::shared().loadLatestCalls(25).size(), 4);
    QTRY_COMPARE(service->requests().size(), 3);
    QVERIFY(queries().at(0).contains(u"&s=N&"));  // the detail record
    QVERIFY(queries().at(1).contains(u"&se=S&")); // the start record

    toolkit->setOn(Control::rbBasicUnit, false);
    toolkit->setOn(Control::rbDeluxeUnit, true);
    send(header + endRecord + "x"); // a new text: both indicators are forwarded now
    sync();
    QTRY_COMPARE(service->requests().size(), 5);
    QVERIFY(queries().at(3).contains(u"&se=E&"));
}

void TestDispatch::forwardedValues_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("query");

    QTest::newRow("call record")
        << header + startRecord + "\r\n"
        << u"u=000042&l=01&t=01/01%2012:00%20PM&p=555-0100%20%20%20%20%20%20%20&n=JANE%20DOE"
           u"&io=I&se=S&s=n/a&d=0000&rn=1&rt=A"_s;
    QTest::newRow("detail record")
        << header + detailRecord + "\r\n"
        << u"u=000042&l=02&t=01/01%2012:00:00&p=&n=&io=&se=&s=N&d=&rn=&rt="_s;
    // Real units put their numbers into the header as raw bytes.
    QTest::newRow("binary header")
        << QByteArray("^^<U>\x00\x81\xff\x01\x02\x03<S>\x00\x00\x00\x00\x00\x00$", 21) + startRecord
        << u"u=%00%C2%81%C3%BF%01%02%03&l=01&t=01/01%2012:00%20PM&p=555-0100%20%20%20%20%20%20%20"
           u"&n=JANE%20DOE&io=I&se=S&s=n/a&d=0000&rn=1&rt=A"_s;
}

void TestDispatch::forwardedValues()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, query);
    send(datagram);
    QTRY_COMPARE(service->requests().size(), 1);
    QCOMPARE(queries().first(), query);
    QCOMPARE(service->requests().first().method, QByteArray("POST"));
}

void TestDispatch::detailRecordWithoutStatusParameterIsDroppedAndRemembered()
{
    toolkit->setText(Control::tbStatus, QString());
    send(header + detailRecord);
    sync();
    toolkit->setText(Control::tbStatus, u"s"_s);
    send(header + detailRecord); // remembered above: still a repeat
    sync();
    QCOMPARE(logLines().size(), 2);
    QCOMPARE(DBManager::shared().loadLatestCalls(25).size(), 2);
    QTRY_COMPARE(service->requests().size(), 2);
    QVERIFY(controller->isDuplicate(QString::fromLatin1(header + detailRecord)));
}

void TestDispatch::callLogGetsTheRingTypeAndTheLogViewNoHeader()
{
    send(header + startRecord + "\r\n");
    sync();
    QCOMPARE(logLines().first(), QString::fromLatin1(startRecord));
    QCOMPARE(DBManager::shared().loadLatestCalls(25).last(),
             u"01 I S 0000 G A 01/01 12:00 PM 555-0100        JANE DOE"_s);
}

void TestDispatch::unmatchedTextsLeaveNoTrace_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("no record") << QByteArray("^^<U>000042$hello, this is not a record");
    QTest::newRow("too short") << QByteArray("01 N 01/01");
    QTest::newRow("lower-case record")
        << header + QByteArray(startRecord).replace(" I S ", " i s ");
    QTest::newRow("empty") << QByteArray();
}

void TestDispatch::unmatchedTextsLeaveNoTrace()
{
    QFETCH(QByteArray, datagram);
    send(datagram);
    send(datagram);
    sync();
    QCOMPARE(logLines().size(), 1);
    QCOMPARE(controller->previousReceived.size(), 1);
    QCOMPARE(DBManager::shared().loadLatestCalls(25).size(), 1);
    QTRY_COMPARE(service->requests().size(), 1);
}

void TestDispatch::burstLosesNothing()
{
    constexpr int count = 1000;
    ConsoleCapture console; // a thousand "Inserted to log." lines
    for (int i = 0; i < count; ++i)
        send(header + startRecord + " #" + QByteArray::number(i));
    QTRY_COMPARE_WITH_TIMEOUT(logLines().size(), count, 60000);
    QCOMPARE(DBManager::shared().loadLatestCalls(count + 1).size(), count);
    QTRY_COMPARE_WITH_TIMEOUT(service->requests().size(), count, 60000);
    const QStringList lines = logLines();
    for (int i = 0; i < count; ++i)
        QVERIFY(lines[i].endsWith(u" #"_s + QString::number(i)));
}

void TestDispatch::portAlreadyTaken()
{
    ConsoleCapture console;
    RecordingToolkit otherWindow;
    ViewController other(otherWindow);
    other.listenPort = controller->_socket->localPort();
    other.startListening();
    QVERIFY(!other._socket);
    QCOMPARE(console.lines().size(), 1);
    QVERIFY(console.lines().first().contains(QString::number(other.listenPort)));
}

CIDRELAY_TEST_MAIN(TestDispatch)
#include "tst_dispatch.moc"
