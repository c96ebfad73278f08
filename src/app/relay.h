#pragma once

#include "calllog/calllogwriter.h"
#include "forwarding/callforwarder.h"
#include "intake/recorddispatcher.h"
#include "window/relaystatus.h"
#include "window/viewcontroller.h"

#include <chrono>

class DBManager;
class Toolkit;

// The relay put together: the call log, forwarding and the dispatch of records, and the
// controller of the window (or of its stand-in) that hands its work to them.
class Relay
{
public:
    // How long requests under way or waiting get at the end before they are given up.
    static constexpr std::chrono::seconds requestGrace{5};

    // The call log in the user's Documents folder.
    explicit Relay(Toolkit& toolkit);
    Relay(Toolkit& toolkit, DBManager& database);
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    ViewController& controller() { return m_controller; }
    CallForwarder& forwarder() { return m_forwarder; }
    RecordDispatcher& dispatcher() { return m_dispatcher; }
    CallLog& callLog() { return m_callLog; }
    RelayStatus& relayStatus() { return m_status; }

    // The end of the relay: no more datagrams are read, those already read are handled,
    // requests get `grace` to finish, and every record is written to the call log.
    void finish(std::chrono::milliseconds grace = requestGrace);

private:
    RelayStatus m_status;
    CallLogWriter m_callLog;
    CallForwarder m_forwarder;
    RecordDispatcher m_dispatcher;
    ViewController m_controller;
};
