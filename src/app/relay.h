#pragma once

#include "forwarding/callforwarder.h"
#include "intake/recorddispatcher.h"
#include "window/viewcontroller.h"

class CallLog;
class Toolkit;

// The relay put together: the call log, forwarding and the dispatch of records, and the
// controller of the window (or of its stand-in) that hands its work to them.
class Relay
{
public:
    // `callLog` defaults to the call log in the user's Documents folder.
    explicit Relay(Toolkit& toolkit);
    Relay(Toolkit& toolkit, CallLog& callLog);
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    ViewController& controller() { return m_controller; }
    CallForwarder& forwarder() { return m_forwarder; }
    RecordDispatcher& dispatcher() { return m_dispatcher; }
    CallLog& callLog() { return m_callLog; }

private:
    CallLog& m_callLog;
    CallForwarder m_forwarder;
    RecordDispatcher m_dispatcher;
    ViewController m_controller;
};
