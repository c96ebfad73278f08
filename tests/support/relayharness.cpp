// SPDX-License-Identifier: MIT
#include "relayharness.h"

#include "calllog/dbmanager.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// A header with the unit number 000042, as the unit puts in front of every record.
const QByteArray markerHeader = "^^<U>000042$";
} // namespace

// The toolkit the harness makes is its first member, so it goes after the relay that refers
// to it.
RelayHarness::RelayHarness() : RelayHarness(*new RecordingToolkit)
{
    m_ownToolkit.reset(&m_toolkit);
}

RelayHarness::RelayHarness(RecordingToolkit& toolkit) : RelayHarness(toolkit, DBManager::shared())
{
}

namespace {

RelaySetup setupOf(CallLog& database, quint16 port)
{
    RelaySetup setup;
    setup.port = port;
    setup.database = &database;
    return setup;
}

} // namespace

RelayHarness::RelayHarness(RecordingToolkit& toolkit, CallLog& database, quint16 port)
    : m_toolkit(toolkit), m_relay(toolkit, setupOf(database, port))
{
}

RelayHarness::~RelayHarness() = default;

bool RelayHarness::listen()
{
    controller().startListening();
    return m_relay.port() != 0;
}

quint16 RelayHarness::port() const
{
    return m_relay.port();
}

void RelayHarness::send(const QByteArray& datagram)
{
    if (m_sender.writeDatagram(datagram, QHostAddress::LocalHost, port()) != datagram.size())
        qWarning("RelayHarness: could not send a datagram");
}

bool RelayHarness::waitUntilHandled()
{
    const QByteArray marker = "HANDLED" + QByteArray::number(++m_markers);
    send(markerHeader + "09 O S 0000 G A1 01/01 12:00 PM 555-0999       " + marker);
    return QTest::qWaitFor([&] { return m_toolkit.logView.contains(QString::fromLatin1(marker)); },
                           30000);
}

QStringList RelayHarness::logLines() const
{
    QStringList lines = m_toolkit.logView.split(u"\r\n"_s);
    // Every line ends with CR LF, so the last piece is empty.
    lines.removeLast();
    return lines;
}

void seedCallLog(CallLog& callLog, int count)
{
    ConsoleCapture quiet;
    callLog.createDatabase();
    callLog.clearLog();
    for (int call = 1; call <= count; ++call) {
        callLog.insertCall({u"06/18 10:30 AM"_s, u"01"_s, u"I"_s, u"E"_s, u"0012"_s, u"G"_s, u"A"_s,
                            u"555-%1"_s.arg(call, 4, 10, QChar(u'0')), u"CALLER %1"_s.arg(call)});
    }
}

QString seededCallLine(int call)
{
    return u"01 I E 0012 G A 06/18 10:30 AM 555-%1 CALLER %2"_s.arg(call, 4, 10, QChar(u'0'))
        .arg(call);
}
