// SPDX-License-Identifier: MIT
// The intake of the relay as a whole: allowed_senders from the settings file in force from the
// first datagram, refusals in lines and in the status area, an unreadable list said; the drops
// the listener counts shown in the status area.
#include "calllog/dbmanager.h"
#include "relayharness.h"
#include "settingsfile.h"
#include "testenvironment.h"

#include <QFile>
#include <QTest>
#include <QUdpSocket>

using namespace Qt::StringLiterals;

namespace {

const QByteArray call = "^^<U>000001$01 I S 0000 G A1 01/01 12:00 PM 555-0100       FROM ";

// The status area's line that starts with `start`; empty when there is none.
RelayStatus::Line statusLine(Relay& relay, const QString& start)
{
    for (const RelayStatus::Line& line : relay.relayStatus().lines())
        if (line.text.startsWith(start))
            return line;
    return {};
}

} // namespace

class TestRelayIntake : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void onlyListedSendersReachTheCallLog();
    void unreadableListRefusesEveryoneAndSaysSo();
    void kernelDropsReachTheStatusArea();
};

void TestRelayIntake::init()
{
    QFile::remove(*DBManager::shared().pathToDatabase);
}

void TestRelayIntake::onlyListedSendersReachTheCallLog()
{
    writeSettingsFile("[General]\nallowed_senders=\"127.0.0.1\"\n");
    RelayHarness harness;
    QVERIFY(harness.relay().start());
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress(u"127.0.0.2"_s), 0));
    other.writeDatagram(call + "OTHER", QHostAddress::LocalHost, harness.port());
    harness.send(call + "LISTED");
    QVERIFY(harness.waitUntilHandled());

    QCOMPARE(harness.logLines().size(), 2);
    QVERIFY(harness.logLines().first().endsWith(u"FROM LISTED"_s));
    QTRY_VERIFY(statusLine(harness.relay(), u"Datagrams refused since start: 1, the last from "
                                            u"127.0.0.2 at "_s)
                    .warning);
    const QStringList printed = harness.printed();
    QCOMPARE(printed.filter(u"allowed_senders"_s),
             (QStringList{u"Datagrams are accepted only from 127.0.0.1 (allowed_senders)."_s,
                          u"Refused a datagram from 127.0.0.2: the sender is not in "
                          u"allowed_senders."_s}));
    // The refused record went nowhere.
    QVERIFY(printed.filter(u"OTHER"_s).isEmpty());
    QCOMPARE(harness.relay().relayStatus().receivedCount(), 2);
}

void TestRelayIntake::unreadableListRefusesEveryoneAndSaysSo()
{
    // A list that cannot be read must not open the relay to everyone.
    writeSettingsFile("[General]\nusing_supplied_url=true\nallowed_senders=\"the shop's unit\"\n");
    RelayHarness harness;
    QVERIFY(harness.relay().start());
    const QString problem = u"allowed_senders lists no address or network that can be read "
                            u"(\"the\", \"shop's\", \"unit\"): every datagram is refused."_s;
    QVERIFY(harness.printed().contains(problem));
    QVERIFY(statusLine(harness.relay(), problem).warning);

    harness.send(call + "LOOPBACK");
    QTRY_VERIFY(!statusLine(harness.relay(), u"Datagrams refused since start: 1, the last from "
                                             u"127.0.0.1 at "_s)
                     .text.isEmpty());
    QVERIFY(harness.logLines().isEmpty());
    QCOMPARE(harness.relay().relayStatus().receivedCount(), 0);
}

void TestRelayIntake::kernelDropsReachTheStatusArea()
{
    // Real drops on a real socket: tst_udplistener and tst_service. Here, what the listener
    // reports reaches the status area.
    RelayHarness harness;
    QVERIFY(harness.listen());
    Q_EMIT harness.relay().listener().datagramsDropped(7);
    const RelayStatus::Line line =
        statusLine(harness.relay(), u"Datagrams dropped by the kernel"_s);
    QCOMPARE(line.text, u"Datagrams dropped by the kernel since start: 7 (the UDP receive buffer "
                        u"was full)."_s);
    QVERIFY(line.warning);
}

CIDRELAY_TEST_MAIN(TestRelayIntake)
#include "tst_relayintake.moc"
