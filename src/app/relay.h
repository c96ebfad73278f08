// SPDX-License-Identifier: MIT
#pragma once

#include "calllog/calllogowner.h"
#include "calllog/calllogwriter.h"
#include "common/calleridunit.h"
#include "common/outcome.h"
#include "common/rowlines.h"
#include "forwarding/callforwarder.h"
#include "ledger/deliveryledger.h"
#include "ledger/undeliveredcount.h"
#include "intake/recorddispatcher.h"
#include "intake/udplistener.h"
#include "settings/passwordstore.h"
#include "settings/settingsstore.h"
#include "window/relaystatus.h"
#include "window/viewcontroller.h"

#include <chrono>
#include <memory>

class Toolkit;

// What differs between the relays that run: the window's, the service's and those of tests.
struct RelaySetup
{
    // The UDP port of the intake; 0 takes any free port.
    quint16 port = callerIdPort;
    // The settings file; empty: the user's own.
    QString settingsFile;
    // What the call log writes to; nothing: the file in the user's Documents folder.
    CallLog* database = nullptr;
    // Where records the call log has not taken by the end wait for the next start. Empty: in the
    // state directory for the call log in the user's Documents folder, nowhere for another.
    QString spoolFile;
    // Where the password is kept; nothing: the credential store of the session.
    std::unique_ptr<PasswordStore> passwords;
    // Every forwarded call gets an entry in the delivery ledger of the state directory; off
    // only to measure what that costs.
    bool deliveryLedger = true;
    // A relay without a window: it takes its port before anything else and does not start
    // without it, takes its password from the service's own sources (never from the settings
    // file), never writes the settings, and says in lines what it starts with.
    bool service = false;
};

// The relay put together: it makes and owns everything the relay runs on (the UDP socket, the
// call log and its writer, forwarding, the dispatch of records, the settings and password
// stores, the status) and the controller of the window, or of its stand-in, that hands its
// work to them. The window and the service start and end through it alike.
class Relay
{
public:
    // From SIGTERM or the window's close to the exit, whatever the disk or the service do.
    static constexpr std::chrono::seconds stopBudget{8};
    // How long requests under way or waiting get at the end before they are given up.
    static constexpr std::chrono::seconds requestGrace{5};
    // How long, from the start of finish(), the call log may take to write what waits; the rest
    // of the budget is for saving the settings before and keeping what is left after.
    static constexpr std::chrono::seconds writersShare{6};

    explicit Relay(Toolkit& toolkit, RelaySetup setup = {});
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // The start-up sequence of the controller. Fails, after a line that says why, for a service
    // that cannot listen and for a relay whose call log another relay writes.
    Outcome start();
    // Tries failed deliveries again for `retryFor` after the call; 0 never. Says so in a line.
    void setRetryFor(std::chrono::minutes retryFor, bool say = true);
    // A service loads its configuration again; the next record gets it.
    void reloadSettings();
    // Loads the configuration and the password as start() does, for work on the ledger alone:
    // nothing listens and the call log is not touched. False when no configuration was saved.
    bool loadConfiguration();
    // The end of the relay: no more datagrams are read, those already read are handled,
    // requests get `grace` to finish, and every record is written to the call log, or, when the
    // call log does not take it within writersShare, kept for the next start.
    void finish(std::chrono::milliseconds grace = requestGrace);

    ViewController& controller() { return m_controller; }
    CallForwarder& forwarder() { return m_forwarder; }
    RecordDispatcher& dispatcher() { return m_dispatcher; }
    CallLog& callLog() { return m_callLog; }
    // Nothing when the relay keeps no ledger.
    DeliveryLedger* deliveryLedger() { return m_ledger.get(); }
    RelayStatus& relayStatus() { return m_status; }
    UdpListener& listener() { return m_listener; }
    SettingsStore& settingsStore() { return m_settings; }
    // The port the relay listens on; 0 while it does not listen.
    quint16 port() const;

private:
    // A service's password, once its configuration is loaded.
    void takeServicePassword();
    // Puts retry_for_minutes in force, with a line when it cannot be used and, when `say`, when
    // it changes.
    void takeRetrySetting(bool say = true);
    // Puts the list of allowed senders in the settings in force; returns what to say about it.
    QStringList takeAllowedSenders();
    // Says, in the status area and in one line the first time and after it changed, why records
    // are not forwarded; takes it back when nothing is in the way.
    void sayWhetherForwarded(const std::optional<TemplateProblem>& problem, const QString& source,
                             bool sayIt = true);
    // The same for the configuration in force, before any record has come; the line only when
    // `sayIt` (nothing else said it already).
    void checkConfigurationForwards(bool sayIt = true);

    const bool m_service;
    // A service started without a saved configuration, until one is loaded: the reason records
    // are not forwarded is that, whatever the empty URL in use would say.
    bool m_unconfigured = false;
    const quint16 m_port;
    RelayStatus m_status;
    // Before the call log and the forwarder, which print through it, and after them at the end.
    RowLines m_rowLines;
    CallLogOwner m_callLogOwner;
    CallLogWriter m_callLog;
    const std::unique_ptr<DeliveryLedger> m_ledger;
    CallForwarder m_forwarder;
    // Nothing when the relay keeps no ledger.
    std::unique_ptr<UndeliveredCount> m_undelivered;
    RecordDispatcher m_dispatcher;
    UdpListener m_listener;
    SettingsStore m_settings;
    const std::unique_ptr<PasswordStore> m_passwords;
    ViewController m_controller;
};
