// SPDX-License-Identifier: MIT
// UDP intake: the socket set-up, the dispatch of each datagram and duplicate suppression.
#include "common/console.h"
#include "intake/recorddispatcher.h"
#include "intake/udplistener.h"
#include "window/relaystatus.h"
#include "window/viewcontroller.h"

using namespace Qt::StringLiterals;

// Connects the UDP listener to the record dispatcher and supplies the dispatcher with the current
// settings. startListening() gets a bound listener from makeSocket(), which reports success or
// failure to the status display, then connects it and starts receiving. Each datagram then passes
// through handleDatagram() to the dispatcher.
UdpListener* ViewController::makeSocket()
{
    UdpListener& socket = m_parts.listener;
    if (const Outcome bound = socket.bind(m_parts.port); !bound) {
        printLine(u"Cannot listen for caller-ID records on UDP port %1: %2"_s.arg(m_parts.port)
                      .arg(bound.error()));
        m_parts.status.notListening(m_parts.port, bound.error());
        return nullptr;
    }
    m_parts.status.listening(socket.localPort());
    return &socket;
}

void ViewController::startListening()
{
    // A failed bind leaves _socket null, so a later call tries to bind again.
    if (!_socket)
        _socket = makeSocket();
    if (!_socket)
        return;
    // Repeated calls keep a single connection; a second one would hand over each datagram twice.
    connect(_socket, &UdpListener::datagramReceived, this, &ViewController::handleDatagram,
            Qt::UniqueConnection);
    _socket->startReceiving();
}

void ViewController::handleDatagram(const QByteArray& bytes)
{
    m_parts.dispatcher.handleDatagram(bytes);
}

DispatchRules ViewController::dispatchRules() const
{
    // Filled by position: the two neighbouring bools would swap unnoticed if their order changed.
    return {urlTemplateInUse(), rbBasicUnit.isOn(), !tbStatus.text().isEmpty(), forwardingOptions(),
            urlSourceInUse()};
}

bool ViewController::isDuplicate(const QString& text) const
{
    return previousReceived.isDuplicate(text);
}

void ViewController::remember(const QString& text)
{
    previousReceived.remember(text);
}

void ViewController::dups_timer_tick()
{
    previousReceived.tick();
}
