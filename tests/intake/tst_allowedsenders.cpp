// SPDX-License-Identifier: MIT
// Who may send: the list of allowed senders as an installer writes it, and the lines about the
// datagrams refused, one per sender per minute on a driven clock.
#include "common/console.h"
#include "intake/allowedsenders.h"
#include "intake/senderrefusals.h"
#include "testenvironment.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestAllowedSenders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listIsRead_data();
    void listIsRead();
    void sendersAreChecked_data();
    void sendersAreChecked();
    void linesSayWhatTheListDoes_data();
    void linesSayWhatTheListDoes();
    void oneLinePerSenderPerMinute();
    void quietSendersAreToldAndForgotten();
    void forgedSendersShareOneLine();
};

void TestAllowedSenders::listIsRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("everyone");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("unreadable");

    QTest::newRow("absent or empty") << QString() << true << QStringList() << QStringList();
    QTest::newRow("blanks and commas only") << u" , \t"_s << true << QStringList() << QStringList();
    QTest::newRow("the usual list")
        << u"192.168.1.50 10.0.0.0/24 ::1"_s << false
        << QStringList{u"192.168.1.50"_s, u"10.0.0.0/24"_s, u"::1"_s} << QStringList();
    // QSettings hands an unquoted comma list back joined by commas.
    QTest::newRow("commas and blanks")
        << u"192.168.1.50,10.0.0.0/24,  fe80::/10"_s << false
        << QStringList{u"192.168.1.50"_s, u"10.0.0.0/24"_s, u"fe80::/10"_s} << QStringList();
    QTest::newRow("netmask and host bits")
        << u"10.1.2.3/255.255.0.0 10.0.0.7/32"_s << false
        << QStringList{u"10.1.0.0/16"_s, u"10.0.0.7"_s} << QStringList();
    QTest::newRow("IPv4 written in IPv6")
        << u"::ffff:192.168.1.50 ::ffff:10.0.0.0/104"_s << false
        << QStringList{u"192.168.1.50"_s, u"10.0.0.0/8"_s} << QStringList();
    // What the address parser would take as another address than the one meant.
    QTest::newRow("short, octal and plain numbers")
        << u"192.168.1 010.0.0.1 2130706433 0x7f000001 ::ffff:1.2.3"_s << false << QStringList()
        << QStringList{u"192.168.1"_s, u"010.0.0.1"_s, u"2130706433"_s, u"0x7f000001"_s,
                       u"::ffff:1.2.3"_s};
    QTest::newRow("some bad, some good")
        << u"printer.local 10.0.0.0/33 192.168.1.50 1.2.3.256 /24 10.0.0.0/ 10.0.0.0/255.0.255.0"_s
        << false << QStringList{u"192.168.1.50"_s}
        << QStringList{u"printer.local"_s, u"10.0.0.0/33"_s, u"1.2.3.256"_s,
                       u"/24"_s,           u"10.0.0.0/"_s,   u"10.0.0.0/255.0.255.0"_s};
    QTest::newRow("nothing readable")
        << u"* any"_s << false << QStringList() << QStringList{u"*"_s, u"any"_s};
}

void TestAllowedSenders::listIsRead()
{
    QFETCH(QString, text);
    QFETCH(bool, everyone);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, unreadable);
    const AllowedSenders senders = AllowedSenders::fromText(text);
    QCOMPARE(senders.allowsEveryone(), everyone);
    QCOMPARE(senders.entries(), entries);
    QCOMPARE(senders.unreadable(), unreadable);
}

void TestAllowedSenders::sendersAreChecked_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("allowed");

    const QString list = u"192.168.1.50 10.0.0.0/24 ::1 fd00:1::/32"_s;
    QTest::newRow("listed address") << list << u"192.168.1.50"_s << true;
    QTest::newRow("next address") << list << u"192.168.1.51"_s << false;
    QTest::newRow("in the network") << list << u"10.0.0.255"_s << true;
    QTest::newRow("past the network") << list << u"10.0.1.0"_s << false;
    QTest::newRow("IPv6 loopback") << list << u"::1"_s << true;
    QTest::newRow("in the IPv6 network") << list << u"fd00:1:ffff::5"_s << true;
    QTest::newRow("outside the IPv6 network") << list << u"fd00:2::5"_s << false;
    // How a socket bound to every address reports an IPv4 sender.
    QTest::newRow("IPv4 sender in IPv6 form") << list << u"::ffff:10.0.0.9"_s << true;
    QTest::newRow("IPv4 sender in IPv6 form, not listed") << list << u"::ffff:10.0.2.9"_s << false;
    QTest::newRow("IPv4 loopback is not IPv6 loopback") << list << u"127.0.0.1"_s << false;
    QTest::newRow("no list") << QString() << u"203.0.113.9"_s << true;
    QTest::newRow("unreadable list refuses all") << u"localhost"_s << u"127.0.0.1"_s << false;
    QTest::newRow("the whole of IPv4") << u"0.0.0.0/0"_s << u"203.0.113.9"_s << true;
}

void TestAllowedSenders::sendersAreChecked()
{
    QFETCH(QString, list);
    QFETCH(QString, sender);
    QFETCH(bool, allowed);
    QCOMPARE(AllowedSenders::fromText(list).allows(QHostAddress(sender)), allowed);
}

void TestAllowedSenders::linesSayWhatTheListDoes_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("problem");

    QTest::newRow("everyone") << QString() << QStringList() << QString();
    QTest::newRow("all read")
        << u"192.168.1.50 10.0.0.0/24"_s
        << QStringList{u"Datagrams are accepted only from 192.168.1.50, 10.0.0.0/24 "
                       u"(allowed_senders)."_s}
        << QString();
    const QString leftOut =
        u"allowed_senders: left out \"printer.local\", \"10.0.0.0/33\", neither an address nor "
        u"a network."_s;
    QTest::newRow("some left out")
        << u"printer.local 192.168.1.50 10.0.0.0/33"_s
        << QStringList{leftOut,
                       u"Datagrams are accepted only from 192.168.1.50 (allowed_senders)."_s}
        << leftOut;
    const QString none = u"allowed_senders lists no address or network that can be read "
                         u"(\"192.168.1\"): every datagram is refused."_s;
    QTest::newRow("none left") << u"192.168.1"_s << QStringList{none} << none;
}

void TestAllowedSenders::linesSayWhatTheListDoes()
{
    QFETCH(QString, list);
    QFETCH(QStringList, lines);
    QFETCH(QString, problem);
    const AllowedSenders senders = AllowedSenders::fromText(list);
    QCOMPARE(senders.lines(), lines);
    QCOMPARE(senders.problem(), problem);
}

namespace {

const QHostAddress first(u"192.0.2.1"_s);
const QHostAddress second(u"192.0.2.2"_s);

QString refusedOnce(const QString& sender)
{
    return u"Refused a datagram from %1: the sender is not in allowed_senders."_s.arg(sender);
}

QString refusedMany(int count, const QString& sender)
{
    return u"Refused %1 datagrams from %2: the sender is not in allowed_senders."_s.arg(count).arg(
        sender);
}

} // namespace

void TestAllowedSenders::oneLinePerSenderPerMinute()
{
    ConsoleCapture console;
    SenderRefusals refusals;
    const LinePace::TimePoint start;
    refusals.refuse(first, start);
    refusals.refuse(second, start + 1s);
    // IPv4 in its IPv6 form is the same sender.
    refusals.refuse(QHostAddress(u"::ffff:192.0.2.1"_s), start + 2s);
    refusals.refuse(first, start + 59s);
    QCOMPARE(console.lines(),
             (QStringList{refusedOnce(u"192.0.2.1"_s), refusedOnce(u"192.0.2.2"_s)}));
    QCOMPARE(refusals.total(), 4u);
    QCOMPARE(refusals.lastSender(), first);

    // A minute after its last line, the next refusal tells those held back with it.
    refusals.refuse(first, start + 60s);
    QCOMPARE(console.lines().last(), refusedMany(3, u"192.0.2.1"_s));
    refusals.refuse(first, start + 61s);
    QCOMPARE(console.lines().size(), 3);
    QCOMPARE(refusals.total(), 6u);
}

void TestAllowedSenders::quietSendersAreToldAndForgotten()
{
    ConsoleCapture console;
    SenderRefusals refusals;
    const LinePace::TimePoint start;
    for (int i = 0; i < 5; ++i)
        refusals.refuse(first, start + std::chrono::seconds(i));
    refusals.tellDue(start + 59s);
    QCOMPARE(console.lines(), QStringList{refusedOnce(u"192.0.2.1"_s)});
    QVERIFY(!refusals.idle());
    // The four held back are told when their minute is over, though no datagram came since.
    refusals.tellDue(start + 60s);
    QCOMPARE(console.lines().last(), refusedMany(4, u"192.0.2.1"_s));
    // A minute without a refusal: the sender is forgotten and its next refusal told at once.
    refusals.tellDue(start + 119s);
    QVERIFY(!refusals.idle());
    refusals.tellDue(start + 120s);
    QVERIFY(refusals.idle());
    refusals.refuse(first, start + 121s);
    QCOMPARE(console.lines().last(), refusedOnce(u"192.0.2.1"_s));
    // At the end, what is held back is told whether due or not.
    refusals.refuse(first, start + 122s);
    refusals.tellUntold();
    QCOMPARE(console.lines().last(), refusedOnce(u"192.0.2.1"_s));
    QCOMPARE(console.lines().size(), 4);
}

void TestAllowedSenders::forgedSendersShareOneLine()
{
    ConsoleCapture console;
    SenderRefusals refusals;
    const LinePace::TimePoint start;
    const int senders = int(SenderRefusals::namedSenders) + 500;
    for (int i = 0; i < senders; ++i)
        refusals.refuse(QHostAddress(quint32(0x0a000000 + i)), start);
    const QStringList lines = console.lines();
    QCOMPARE(lines.size(), SenderRefusals::namedSenders + 1);
    QCOMPARE(lines.last(), u"Refused a datagram from a sender among too many to name each: it "
                           u"is not in allowed_senders."_s);
    refusals.tellDue(start + 59s);
    QCOMPARE(console.lines().size(), lines.size());
    refusals.tellDue(start + 60s);
    QCOMPARE(console.lines().last(), u"Refused 499 datagrams from senders too many to name each: "
                                     u"they are not in allowed_senders."_s);
    QCOMPARE(refusals.total(), quint64(senders));
    // The named senders, quiet for a minute, are forgotten and make room again.
    QVERIFY(refusals.idle());
    refusals.refuse(QHostAddress(u"192.0.2.3"_s), start + 61s);
    QCOMPARE(console.lines().last(), refusedOnce(u"192.0.2.3"_s));
}

CIDRELAY_TEST_MAIN(TestAllowedSenders)
#include "tst_allowedsenders.moc"
