// SPDX-License-Identifier: MIT
// cidrelay-sim: the installer's caller-ID unit. "send" (the default) sends call records or
// line-status records in the unit's own datagram form; "listen" shows what arrives on the port,
// to check that a unit's datagrams reach this computer before the relay is started.
#include "common/calleridunit.h"
#include "common/commandlineprogram.h"
#include "intake/recognition.h"
#include "intake/unitdatagram.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Builds one record from the options and sends it in numbered datagrams, or waits on the port and
// describes each datagram that arrives. Both ways are synchronous: no event loop runs, listening
// blocks in waitForReadyRead() and sending keeps its pace by sleeping. Lines for the user are
// flushed one by one, so they show at once in a pipe or file too, while a failure goes to standard
// error and gives the exit status 2.
void print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int fail(const QString& message)
{
    std::fprintf(stderr, "cidrelay-sim: %s\n", message.toUtf8().constData());
    return 2;
}

// The text of a datagram with every byte that is not printable ASCII written as an escape.
QString readable(const QByteArray& bytes)
{
    QString text;
    for (const char byte : bytes) {
        // char may be signed, and byte 0xE9 would then be negative: it would miss the range check
        // as a number and be written wrongly. As uchar it becomes "\xe9".
        const uchar c = uchar(byte);
        // Carriage return and line feed get their usual short forms. A backslash is doubled, so
        // that one in the data cannot be mistaken for the start of an escape.
        if (c == '\r')
            text += u"\\r"_s;
        else if (c == '\n')
            text += u"\\n"_s;
        else if (c == '\\')
            text += u"\\\\"_s;
        else if (c >= 0x20 && c < 0x7F)
            text += QChar(char16_t(c));
        else
            text += u"\\x%1"_s.arg(c, 2, 16, QChar(u'0'));
    }
    return text;
}

int listen(quint16 port, int count)
{
    QUdpSocket socket;
    // Without sharing, the bind fails while a relay holds the port. Sharing it could leave one of
    // the two programs without the datagrams.
    if (!socket.bind(QHostAddress::Any, port, QUdpSocket::DontShareAddress))
        return fail(
            u"cannot listen on UDP port %1: %2 (is cidrelay running? Stop it first.)"_s.arg(port)
                .arg(socket.errorString()));
    print(u"Listening on UDP port %1."_s.arg(port));
    // A count of 0 means no end. The inner loop does the counting, as one wake-up can bring
    // several datagrams.
    for (int received = 0; count <= 0 || received < count;) {
        if (!socket.waitForReadyRead(-1))
            return fail(socket.errorString());
        // Empties the queue before waiting again. The count is checked here too: with a count of 3
        // and five datagrams waiting, three are shown.
        while (socket.hasPendingDatagrams() && (count <= 0 || received < count)) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            const QByteArray bytes = datagram.data();
            const RecognisedDatagram found = recogniseDatagram(bytes);
            const char* kind = found.call     ? "call record"
                               : found.detail ? "line-status record"
                                              : "neither a call record nor a line-status record";
            // Without a record, the header is the part that holds the unit number.
            const QByteArray header = bytes.first(
                found.recordStart >= 0 ? found.recordStart : std::min<qsizetype>(bytes.size(), 11));
            print(u"from %1:%2, %3 bytes: %4"_s.arg(datagram.senderAddress().toString())
                      .arg(datagram.senderPort())
                      .arg(bytes.size())
                      .arg(QString::fromLatin1(kind)));
            print(u"  header (hex): %1"_s.arg(QString::fromLatin1(header.toHex(' '))));
            print(u"  text: %1"_s.arg(readable(bytes)));
            ++received;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    describeProgram(
        parser, u"cidrelay-sim"_s,
        u"Sends caller-ID records as the unit does (send, the default), or shows the datagrams "
        u"that arrive on the port and what the relay would make of them (listen)."_s);
    parser.addPositionalArgument(u"mode"_s, u"send (default) or listen"_s, u"[send|listen]"_s);
    parser.addOptions({
        {u"host"_s, u"Send to this address (default 127.0.0.1)."_s, u"HOST"_s, u"127.0.0.1"_s},
        {u"port"_s, u"The UDP port (default %1)."_s.arg(callerIdPort), u"PORT"_s,
         QString::number(callerIdPort)},
        {u"count"_s,
         u"How many records to send (default 1); with listen, stop after so many datagrams "
         u"(default: never)."_s,
         u"N"_s},
        {u"rate"_s, u"Records per second (default: back to back)."_s, u"RATE"_s, u"0"_s},
        {u"line"_s, u"The telephone line, two digits (default 01)."_s, u"LINE"_s, u"01"_s},
        {u"number"_s, u"The caller's number (default 555-0100)."_s, u"NUMBER"_s, u"555-0100"_s},
        {u"name"_s, u"The caller's name (default TEST CALL)."_s, u"NAME"_s, u"TEST CALL"_s},
        {u"detail"_s, u"Send line-status records instead of call records."_s},
        {u"status"_s, u"The line status of --detail: N, F or R (default N)."_s, u"LETTER"_s,
         u"N"_s},
        {u"unit"_s, u"The unit number: six characters (default 000001)."_s, u"UNIT"_s, u"000001"_s},
        {u"unit-hex"_s, u"The unit number as six bytes in hex, as units send binary ones."_s,
         u"HEX"_s},
        {u"broadcast"_s, u"Send to the local network's broadcast address, as units do."_s},
    });
    parser.process(application);

    const QString mode = parser.positionalArguments().value(0, u"send"_s);
    bool valid = false;
    const uint port = parser.value(u"port"_s).toUInt(&valid);
    if (!valid || port == 0 || port > 65535)
        return fail(u"not a UDP port: %1"_s.arg(parser.value(u"port"_s)));
    // Without --count this is 0, which listen() takes as no end and sending raises to one record.
    // `valid` is still true from the port check then, so the test below passes.
    const int count = parser.isSet(u"count"_s) ? parser.value(u"count"_s).toInt(&valid) : 0;
    if (!valid || count < 0)
        return fail(u"not a count: %1"_s.arg(parser.value(u"count"_s)));
    if (mode == u"listen")
        return listen(static_cast<quint16>(port), count);
    if (mode != u"send")
        return fail(u"unknown mode %1: send or listen"_s.arg(mode));

    const QByteArray unitNumber = parser.isSet(u"unit-hex"_s)
                                      ? QByteArray::fromHex(parser.value(u"unit-hex"_s).toLatin1())
                                      : parser.value(u"unit"_s).toLatin1();
    // Counted after the conversion, so the twelve digits of 00000000002a make six bytes, as six
    // plain characters do.
    if (unitNumber.size() != 6)
        return fail(u"the unit number needs six bytes"_s);
    const double rate = parser.value(u"rate"_s).toDouble(&valid);
    if (!valid || rate < 0)
        return fail(u"not a rate: %1"_s.arg(parser.value(u"rate"_s)));
    // --broadcast takes precedence over --host.
    const QHostAddress host = parser.isSet(u"broadcast"_s) ? QHostAddress(QHostAddress::Broadcast)
                                                           : QHostAddress(parser.value(u"host"_s));
    // QHostAddress reads numeric addresses and looks up no names, so "localhost" is refused here.
    if (host.isNull())
        return fail(u"not an IP address: %1"_s.arg(parser.value(u"host"_s)));

    const bool detail = parser.isSet(u"detail"_s);
    // Taken once, so every datagram of a run carries the same time, however long the run lasts.
    const QDateTime now = QDateTime::currentDateTime();
    CallRecordFields call;
    call.line = parser.value(u"line"_s).toLatin1();
    // With AP in the format the hours count to twelve: half past two in the afternoon of 5 January
    // is "01/05 02:30 PM". Line-status records below use the 24-hour clock with seconds.
    call.dateTime = now.toString(u"MM/dd hh:mm AP"_s).toLatin1();
    call.number = parser.value(u"number"_s).toLatin1();
    call.name = parser.value(u"name"_s).toLatin1();
    const QByteArray record =
        detail ? lineStatusRecordText(call.line, parser.value(u"status"_s).toLatin1(),
                                      now.toString(u"MM/dd hh:mm:ss"_s).toLatin1())
               : callRecordText(call);

    QUdpSocket socket;
    const int total = std::max(count, 1);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < total; ++i) {
        // Each record has a fixed time counted from the start, so delays in sending do not add up:
        // at a rate of 4, record index 5 is due after 1.25 seconds. The first is due at once. A
        // rate of 0 skips the sleep, and with it the division.
        if (rate > 0)
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(i / rate)));
        // The serial number counts, so every datagram is a new text and none is taken for a
        // repeat of the one before.
        const QByteArray serial = QByteArray::number(i + 1).rightJustified(6, '0').right(6);
        // The serial keeps its last six digits: the first is 000001, the millionth is 000000, and
        // then the numbers repeat.
        const QByteArray datagram = unitDatagram(unitNumber, serial, record);
        // writeDatagram() returns -1 on an error, so this one comparison covers that and a
        // datagram sent short. The first failure ends the run.
        if (socket.writeDatagram(datagram, host, static_cast<quint16>(port)) != datagram.size())
            return fail(u"cannot send to %1:%2: %3"_s.arg(host.toString())
                            .arg(port)
                            .arg(socket.errorString()));
    }
    // Shows the first datagram as an example, built again with its serial number; the others
    // differ from it in the serial alone.
    print(u"Sent %1 %2 to %3:%4: %5"_s.arg(total)
              .arg(detail ? u"line-status record(s)"_s : u"call record(s)"_s)
              .arg(host.toString())
              .arg(port)
              .arg(readable(unitDatagram(unitNumber, "000001", record))));
    return 0;
}
