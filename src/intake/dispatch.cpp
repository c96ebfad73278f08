// UDP intake: the socket set-up and the dispatch of each datagram to the call log,
// forwarding and the log view.
#include "app/console.h"
#include "calllog/dbmanager.h"
#include "intake/records.h"
#include "intake/udplistener.h"
#include "window/viewcontroller.h"

using namespace Qt::StringLiterals;

namespace {
// Shorter texts cannot hold a unit number, let alone a record.
constexpr qsizetype minimumDatagramCharacters = 11;
const QString callRecordStatus = u"n/a"_s;
} // namespace

UdpListener* ViewController::makeSocket()
{
    auto* socket = new UdpListener(this);
    const QString failure = socket->bind(listenPort);
    if (!failure.isEmpty()) {
        // The window stays silent; an installer reading standard output sees why nothing arrives.
        printLine(u"Cannot listen for caller-ID records on UDP port %1: %2"_s.arg(listenPort)
                      .arg(failure));
        delete socket;
        return nullptr;
    }
    return socket;
}

void ViewController::startListening()
{
    if (!_socket)
        _socket = makeSocket();
    if (!_socket)
        return;
    connect(_socket, &UdpListener::datagramReceived, this, &ViewController::handleDatagram,
            Qt::UniqueConnection);
    _socket->startReceiving();
}

void ViewController::handleDatagram(const QByteArray& bytes)
{
    // Units put binary unit and serial numbers into the header: every byte is one character.
    const QString text = QString::fromLatin1(bytes);
    if (characterCount(text) < minimumDatagramCharacters)
        return;
    const QString unitNumber = unitNumberOf(text);
    const auto urlTemplate = [this] {
        return rbPastedUrl.isOn() ? tbSuppliedUrl.text() : lbGeneratedUrl.text();
    };

    const QStringList callGroups = captureGroups(callRecordPattern, text);
    if (!callGroups.isEmpty()) {
        if (isDuplicate(text))
            return;
        remember(text);
        const CallRecord call = CallRecord::fromGroups(callGroups, unitNumber);
        DBManager::shared().insertCall(call.dateTime, call.line, call.io, call.se, call.duration,
                                       call.checksum, call.ringType, call.number, call.name);
        // The basic unit's end records are logged but not forwarded.
        if (!(rbBasicUnit.isOn() && call.se != u"S"))
            forwardCall(urlTemplate(), call.line, call.dateTime, call.number, call.name, call.io,
                        call.se, callRecordStatus, call.duration, call.ringNumber, call.ringType,
                        call.unitNumber);
        appendToLog(firstMatch(callRecordPattern, text));
    }

    const QStringList detailGroups = captureGroups(detailedPattern, text);
    if (detailGroups.isEmpty())
        return;
    // A text handled as a call record above was remembered, so it always stops here.
    if (isDuplicate(text))
        return;
    remember(text);
    if (tbStatus.text().isEmpty() && !rbBasicUnit.isOn())
        return;
    const DetailRecord detail = DetailRecord::fromGroups(detailGroups, unitNumber);
    const QString none;
    DBManager::shared().insertCall(detail.dateTime, detail.line, none, detail.status, none, none,
                                   none, none, none);
    forwardCall(urlTemplate(), detail.line, detail.dateTime, none, none, none, none, detail.status,
                none, none, none, detail.unitNumber);
    appendToLog(firstMatch(detailedPattern, text));
}
