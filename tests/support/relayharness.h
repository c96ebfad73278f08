// SPDX-License-Identifier: MIT
#pragma once

#include "app/relay.h"
#include "common/console.h"
#include "recordingtoolkit.h"

#include <QByteArray>
#include <QStringList>
#include <QUdpSocket>

#include <memory>

class CallLog;

// The relay as the tests drive it: its controller on a recording toolkit (the harness's own or
// one of the test's), the call log in the test's temporary Documents folder, standard output
// captured from the start, and the UDP listener, once started, on a free port of loopback.
class RelayHarness
{
public:
    RelayHarness();
    explicit RelayHarness(RecordingToolkit& toolkit);
    // Listens on `port` instead of any free one.
    RelayHarness(RecordingToolkit& toolkit, CallLog& database, quint16 port = 0);
    ~RelayHarness();

    RecordingToolkit& toolkit() { return m_toolkit; }
    Relay& relay() { return m_relay; }
    ViewController& controller() { return m_relay.controller(); }
    HttpDelivery& delivery() { return m_relay.forwarder().delivery(); }

    // The lines printed since the harness was made.
    QStringList printed() const { return m_console.lines(); }

    // Starts the listener; false when it could not.
    [[nodiscard]] bool listen();
    quint16 port() const;
    // Sends one datagram to the listener over loopback.
    void send(const QByteArray& datagram);
    // Sends a record of its own and waits until the log view shows it: everything sent before
    // has been handled by then.
    [[nodiscard]] bool waitUntilHandled();
    // The lines of the log view, without their CR LF.
    QStringList logLines() const;

private:
    std::unique_ptr<RecordingToolkit> m_ownToolkit;
    RecordingToolkit& m_toolkit;
    ConsoleCapture m_console;
    Relay m_relay;
    QUdpSocket m_sender;
    int m_markers = 0;
};

// Empties `callLog` (made when missing) and stores `count` calls in it, numbered from 1, the
// last the newest; call n has the number 555-000n and the name CALLER n.
void seedCallLog(CallLog& callLog, int count);
// The line of the log view that shows seeded call n.
QString seededCallLine(int call);
