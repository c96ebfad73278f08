#include "common/console.h"
#include "intake/udplistener.h"
#include "testenvironment.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

using namespace Qt::StringLiterals;

class TestUdpListener : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deliversEveryByteInOrder();
    void receivesOverIpv6Loopback();
    void burstWhileMainThreadIsBusyLosesNothing();
    void portTakenGivesTheReason();
    void stopDeliversWhatWasRead();
};

namespace {

QList<QByteArray> received(const QSignalSpy& spy)
{
    QList<QByteArray> datagrams;
    for (const QList<QVariant>& arguments : spy)
        datagrams.append(arguments.at(0).toByteArray());
    return datagrams;
}

} // namespace

void TestUdpListener::deliversEveryByteInOrder()
{
    UdpListener listener;
    QVERIFY(listener.bind(0).ok());
    QSignalSpy spy(&listener, &UdpListener::datagramReceived);
    listener.startReceiving();

    const QList<QByteArray> sent = {
        QByteArray("^^<U>\x00\x81\xff\x01\x02\x03<S>\x00\x00\x00\x00\x00\x00$", 21),
        QByteArray("second"), QByteArray("third\r\n")};
    QUdpSocket sender;
    for (const QByteArray& datagram : sent)
        QCOMPARE(sender.writeDatagram(datagram, QHostAddress::LocalHost, listener.localPort()),
                 datagram.size());
    QTRY_COMPARE(spy.size(), sent.size());
    QCOMPARE(received(spy), sent);
}

void TestUdpListener::receivesOverIpv6Loopback()
{
    UdpListener listener;
    QVERIFY(listener.bind(0).ok());
    QSignalSpy spy(&listener, &UdpListener::datagramReceived);
    listener.startReceiving();
    QUdpSocket sender;
    if (sender.writeDatagram("over ipv6", QHostAddress::LocalHostIPv6, listener.localPort()) < 0)
        QSKIP("this machine has no IPv6 loopback");
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("over ipv6"));
}

void TestUdpListener::burstWhileMainThreadIsBusyLosesNothing()
{
    // The buffer a stock Linux grants at most, so the reader thread alone must keep up.
    constexpr int stockMaximumBuffer = 212992;
    UdpListener listener;
    QVERIFY(listener.bind(0, stockMaximumBuffer).ok());
    QSignalSpy spy(&listener, &UdpListener::datagramReceived);
    listener.startReceiving();
    QTest::qWait(0); // let the reader start before the burst

    // The main thread sends all of them without returning to its event loop, as if it were
    // busy handling records meanwhile.
    constexpr int count = 1000;
    QUdpSocket sender;
    for (int i = 0; i < count; ++i) {
        const QByteArray datagram =
            "^^<U>000001$01 I S 0000 G A1 01/01 12:00 PM 555-0100       #" + QByteArray::number(i);
        QCOMPARE(sender.writeDatagram(datagram, QHostAddress::LocalHost, listener.localPort()),
                 datagram.size());
    }
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), count, 20000);
    const QList<QByteArray> datagrams = received(spy);
    for (int i = 0; i < count; ++i)
        QVERIFY(datagrams[i].endsWith("#" + QByteArray::number(i)));
}

void TestUdpListener::portTakenGivesTheReason()
{
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress));
    UdpListener listener;
    const Outcome bound = listener.bind(holder.localPort());
    QVERIFY(!bound);
    QVERIFY(!bound.error().isEmpty());
}

void TestUdpListener::stopDeliversWhatWasRead()
{
    UdpListener listener;
    QVERIFY(listener.bind(0).ok());
    QSignalSpy spy(&listener, &UdpListener::datagramReceived);
    listener.startReceiving();
    QTest::qWait(0); // let the reader start
    constexpr int count = 100;
    QUdpSocket sender;
    for (int i = 0; i < count; ++i)
        sender.writeDatagram("#" + QByteArray::number(i), QHostAddress::LocalHost,
                             listener.localPort());
    // The reader has them all while this thread handles no event.
    QDeadlineTimer deadline(10000);
    while (listener.waitingCount() < count && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    QCOMPARE(spy.size(), 0);

    const quint16 port = listener.localPort();
    listener.stopReceiving();
    QCOMPARE(spy.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(spy.at(i).at(0).toByteArray(), "#" + QByteArray::number(i));
    // The socket is closed: the port is free again.
    QUdpSocket next;
    QVERIFY(next.bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress));
}

CIDRELAY_TEST_MAIN(TestUdpListener)
#include "tst_udplistener.moc"
