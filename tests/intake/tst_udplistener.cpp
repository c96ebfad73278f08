// SPDX-License-Identifier: MIT
#include "common/console.h"
#include "intake/allowedsenders.h"
#include "intake/udplistener.h"
#include "testenvironment.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#if defined(Q_OS_LINUX)
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestUdpListener : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deliversEveryByteInOrder();
    void receivesOverIpv6Loopback();
    void burstWhileMainThreadIsBusyLosesNothing();
    void datagramsWhileMainThreadWaitsWakeOnlyIt();
    void portTakenGivesTheReason();
    void stopDeliversWhatWasRead();
    void sendersAreAcceptedOrRefused_data();
    void sendersAreAcceptedOrRefused();
    void refusalLinesFollowTheClock();
    void kernelDropsAreCountedAndTold();
};

namespace {

QList<QByteArray> received(const QSignalSpy& spy)
{
    QList<QByteArray> datagrams;
    for (const QList<QVariant>& arguments : spy)
        datagrams.append(arguments.at(0).toByteArray());
    return datagrams;
}

// The last total a spy on datagramsRefused or datagramsDropped saw; 0 before any.
quint64 lastTotal(const QSignalSpy& spy)
{
    return spy.isEmpty() ? 0 : spy.last().at(0).toULongLong();
}

// A clock the test moves on; the reader thread reads it.
class DrivenClock
{
public:
    IntakeClock clock()
    {
        return [this] { return LinePace::TimePoint(std::chrono::nanoseconds(m_now.load())); };
    }
    void advance(std::chrono::nanoseconds by) { m_now += by.count(); }

private:
    std::atomic<std::chrono::nanoseconds::rep> m_now{0};
};

#if defined(Q_OS_LINUX)
// The file /proc/self/task/<thread>/<file>; empty when it cannot be read.
QByteArray taskFile(const QString& thread, const char* file)
{
    QFile status(u"/proc/self/task/%1/%2"_s.arg(thread, QString::fromLatin1(file)));
    return status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
}

// The thread of this process with that name.
std::optional<QString> threadNamed(const QByteArray& name)
{
    const QStringList threads =
        QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads)
        if (taskFile(thread, "comm").trimmed() == name)
            return thread;
    return std::nullopt;
}

// How often a thread has been switched out, for any reason.
quint64 switchesOf(const QString& thread)
{
    quint64 switches = 0;
    for (const QByteArray& line : taskFile(thread, "status").split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:") ||
            line.startsWith("nonvoluntary_ctxt_switches:"))
            switches += line.mid(line.indexOf(':') + 1).trimmed().toULongLong();
    return switches;
}

// Whether a thread is asleep (for the main thread of a test in its event loop: waiting).
bool asleep(const QString& thread)
{
    const QByteArray stat = taskFile(thread, "stat");
    // The state follows the name, which is in parentheses.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    return nameEnd > 0 && stat.mid(nameEnd + 2, 1) == "S";
}
#endif

// A sender on a loopback address of its own.
std::unique_ptr<QUdpSocket> senderOn(const QString& address)
{
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(QHostAddress(address), 0))
        qFatal("cannot bind a sender to %s", qPrintable(address));
    return socket;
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

void TestUdpListener::datagramsWhileMainThreadWaitsWakeOnlyIt()
{
#if defined(Q_OS_LINUX)
    if (!QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib"))
        QSKIP("on this event loop the reader thread reads every datagram");
    UdpListener listener;
    QVERIFY(listener.bind(0).ok());
    const quint16 port = listener.localPort();
    listener.startReceiving();
    const std::optional<QString> reader = threadNamed("cidrelay-udp");
    QVERIFY(reader);
    const QString mainThread = QString::number(::syscall(SYS_gettid));

    // Each datagram comes while this thread waits in its event loop, as records do at a
    // shop's pace: the main thread reads it, and the reader thread sleeps on.
    constexpr int count = 20;
    const quint64 readerSwitchesBefore = switchesOf(*reader);
    QList<QByteArray> delivered;
    for (int i = 0; i < count; ++i) {
        QEventLoop loop;
        const QMetaObject::Connection arrived = connect(&listener, &UdpListener::datagramReceived,
                                                        &loop, [&](const QByteArray& datagram) {
                                                            delivered.append(datagram);
                                                            loop.quit();
                                                        });
        std::thread sender([&] {
            while (!asleep(mainThread))
                std::this_thread::yield();
            QUdpSocket socket;
            socket.writeDatagram("#" + QByteArray::number(i), QHostAddress::LocalHost, port);
        });
        loop.exec();
        sender.join();
        disconnect(arrived);
    }
    QCOMPARE(delivered.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(delivered[i], "#" + QByteArray::number(i));
    const quint64 readerSwitches = switchesOf(*reader) - readerSwitchesBefore;
    QVERIFY2(
        readerSwitches < count / 4,
        qPrintable(
            u"the reader thread woke %1 times for %2 datagrams"_s.arg(readerSwitches).arg(count)));
#else
    QSKIP("the threads' switches are counted from Linux's /proc");
#endif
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

void TestUdpListener::sendersAreAcceptedOrRefused_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("firstAllowed");
    QTest::addColumn<bool>("secondAllowed");

    QTest::newRow("no list") << QString() << true << true;
    QTest::newRow("the first") << u"127.0.0.1"_s << true << false;
    QTest::newRow("the second") << u"127.0.0.2"_s << false << true;
    QTest::newRow("a network of both") << u"127.0.0.0/30"_s << true << true;
    QTest::newRow("the second and IPv6 loopback") << u"::1, 127.0.0.2/32"_s << false << true;
    QTest::newRow("a bad entry left out") << u"127.0.0.1 127.0.0.2/40"_s << true << false;
    QTest::newRow("nothing readable: nobody") << u"localhost"_s << false << false;
}

void TestUdpListener::sendersAreAcceptedOrRefused()
{
    QFETCH(QString, list);
    QFETCH(bool, firstAllowed);
    QFETCH(bool, secondAllowed);
    ConsoleCapture console;
    DrivenClock time;
    UdpListener listener(nullptr, time.clock());
    QVERIFY(listener.bind(0).ok());
    listener.allowSenders(AllowedSenders::fromText(list));
    QSignalSpy delivered(&listener, &UdpListener::datagramReceived);
    QSignalSpy refused(&listener, &UdpListener::datagramsRefused);
    listener.startReceiving();

    const auto first = senderOn(u"127.0.0.1"_s);
    const auto second = senderOn(u"127.0.0.2"_s);
    QList<QByteArray> expected;
    QString lastRefused;
    for (const QByteArray datagram : {"first 1", "second 1", "first 2", "second 2", "first 3"}) {
        const bool fromFirst = datagram.startsWith("first");
        QUdpSocket& sender = fromFirst ? *first : *second;
        QCOMPARE(sender.writeDatagram(datagram, QHostAddress::LocalHost, listener.localPort()),
                 datagram.size());
        if (fromFirst ? firstAllowed : secondAllowed)
            expected.append(datagram);
        else
            lastRefused = fromFirst ? u"127.0.0.1"_s : u"127.0.0.2"_s;
    }
    const quint64 refusals = quint64(5 - expected.size());
    QTRY_COMPARE(delivered.size() + lastTotal(refused), 5u);
    QCOMPARE(received(delivered), expected);
    QCOMPARE(lastTotal(refused), refusals);

    // One line per refused sender: the clock stands still, so the second refusal of a sender
    // waits for its minute.
    QStringList lines;
    for (const auto& [allowed, sender] :
         {std::pair{firstAllowed, u"127.0.0.1"_s}, std::pair{secondAllowed, u"127.0.0.2"_s}})
        if (!allowed)
            lines.append(
                u"Refused a datagram from %1: the sender is not in allowed_senders."_s.arg(sender));
    QStringList printed = console.lines().filter(u"Refused"_s);
    printed.sort();
    QCOMPARE(printed, lines);
    if (refusals > 0)
        QCOMPARE(refused.last().at(1).toString(), lastRefused);
}

void TestUdpListener::refusalLinesFollowTheClock()
{
    ConsoleCapture console;
    DrivenClock time;
    UdpListener listener(nullptr, time.clock());
    QVERIFY(listener.bind(0).ok());
    listener.allowSenders(AllowedSenders::fromText(u"127.0.0.1"_s));
    QSignalSpy refused(&listener, &UdpListener::datagramsRefused);
    listener.startReceiving();
    const auto other = senderOn(u"127.0.0.2"_s);
    const auto send = [&](int count) {
        for (int i = 0; i < count; ++i)
            other->writeDatagram("not from here", QHostAddress::LocalHost, listener.localPort());
    };
    const QString refusedLine =
        u"Refused a datagram from 127.0.0.2: the sender is not in allowed_senders."_s;

    send(3);
    QTRY_COMPARE(lastTotal(refused), 3u);
    time.advance(59s);
    send(1);
    QTRY_COMPARE(lastTotal(refused), 4u);
    QCOMPARE(console.lines().filter(u"Refused"_s), QStringList{refusedLine});
    // Once the minute is over, those held back are told, whether or not more come.
    time.advance(1s);
    QTRY_COMPARE(console.lines().filter(u"Refused"_s),
                 (QStringList{refusedLine, u"Refused 3 datagrams from 127.0.0.2: the sender is "
                                           u"not in allowed_senders."_s}));
    // The list changes while the relay runs: the same sender is accepted from now on.
    listener.allowSenders(AllowedSenders::fromText(u"127.0.0.2"_s));
    QSignalSpy delivered(&listener, &UdpListener::datagramReceived);
    send(1);
    QTRY_COMPARE(delivered.size(), 1);
    QCOMPARE(lastTotal(refused), 4u);
}

void TestUdpListener::kernelDropsAreCountedAndTold()
{
    ConsoleCapture console;
    UdpListener listener;
    // The smallest buffer the kernel grants.
    QVERIFY(listener.bind(0, 1).ok());
    QSignalSpy delivered(&listener, &UdpListener::datagramReceived);
    QSignalSpy dropped(&listener, &UdpListener::datagramsDropped);

    // A burst while the reader does not read yet: most of it cannot wait in the buffer.
    constexpr int count = 200;
    QUdpSocket sender;
    for (int i = 0; i < count; ++i)
        QVERIFY(sender.writeDatagram("#" + QByteArray::number(i), QHostAddress::LocalHost,
                                     listener.localPort()) > 0);
    listener.startReceiving();
    QTRY_COMPARE(delivered.size() + lastTotal(dropped), quint64(count));
    const quint64 drops = lastTotal(dropped);
    QVERIFY2(drops > 0 && delivered.size() > 0,
             qPrintable(u"%1 dropped, %2 delivered"_s.arg(drops).arg(delivered.size())));
    // What was read arrives in order: the drops are the ones that did not fit, at the end.
    const QList<QByteArray> datagrams = received(delivered);
    for (int i = 0; i < datagrams.size(); ++i)
        QCOMPARE(datagrams[i], "#" + QByteArray::number(i));
    // Every drop is told; a second line within the second waits for it.
    QTRY_VERIFY2(
        !console.lines()
             .filter(u"caller-ID datagrams before they could be read (%1 since start): the "
                     u"UDP receive buffer was full."_s.arg(drops))
             .isEmpty(),
        qPrintable(console.lines().join(u'\n')));
}

CIDRELAY_TEST_MAIN(TestUdpListener)
#include "tst_udplistener.moc"
