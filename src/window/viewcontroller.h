// SPDX-License-Identifier: MIT
#pragma once

#include "common/calleridunit.h"
#include "window/controlref.h"
#include "window/forwardingfields.h"
#include "window/settingkeys.h"
#include "window/staterules.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class CallForwarder;
class CallLog;
class DuplicateTable;
class PasswordSaver;
class PasswordStore;
class RecordDispatcher;
class RelayStatus;
class SettingsStore;
class UdpListener;
struct DeliveryOutcome;
struct DispatchRules;
struct Forwarding;
struct ForwardingOptions;

// The hub of the application: it refers to every control of the window, holds the record
// patterns, the settings keys, the UDP socket and the duplicate table, and receives every
// event. It does no work of its own: each operation hands over to the part of the relay that
// does it, and is defined in the folder of that part's subsystem.
class ViewController : public QObject
{
    Q_OBJECT

public:
    // The parts of the relay that the controller hands its work to, made and owned by the
    // relay.
    struct Parts
    {
        CallLog& callLog;
        CallForwarder& forwarder;
        RecordDispatcher& dispatcher;
        // The dispatcher's table of recently handled texts.
        DuplicateTable& duplicates;
        // What the window's status area shows.
        RelayStatus& status;
        // The socket of the caller-ID intake, and the port it is bound to.
        UdpListener& listener;
        quint16 port;
        // Where the configuration is loaded from and saved to; without a password store the
        // password is neither loaded nor saved.
        SettingsStore& settings;
        const PasswordStore* passwords;
    };

    ViewController(Toolkit& toolkit, Parts parts, QObject* parent = nullptr);
    ~ViewController() override;

    Toolkit& toolkit() const { return m_toolkit; }

private:
    Toolkit& m_toolkit;
    Parts m_parts;
    StateRules m_rules{m_toolkit};

public:
    // The controls, named as in the window layout.
#define CIDRELAY_CONTROL_REF(name, kind) ControlRef name{m_toolkit, Control::name};
    CIDRELAY_CONTROLS(CIDRELAY_CONTROL_REF)
#undef CIDRELAY_CONTROL_REF

    // Record patterns of the caller-ID unit.
    const QString callRecordPattern = callRecordPatternText;
    const QString detailedPattern = detailRecordPatternText;

    // Settings keys.
    const QString sDataSuppliedUrl = settingKeyOf(Control::tbSuppliedUrl);
    const QString sDataUsingSuppliedUrl = settingKeyOf(Control::rbPastedUrl);
    const QString sDataUsingDeluxeUnit = settingKeyOf(Control::rbDeluxeUnit);
    const QString sDataServer = settingKeyOf(Control::tbServer);
    const QString sDataApp = settingKeyOf(Control::cbApp);
    const QString sDataCustomerNumber = settingKeyOf(Control::tbCustNumber);
    const QString sDataParamUnitNumber = settingKeyOf(Control::tbUnitNumber);
    const QString sDataParamLine = settingKeyOf(Control::tbLine);
    const QString sDataParamTime = settingKeyOf(Control::tbDateTime);
    const QString sDataParamPhone = settingKeyOf(Control::tbNumber);
    const QString sDataParamName = settingKeyOf(Control::tbName);
    const QString sDataParamIO = settingKeyOf(Control::tbIO);
    const QString sDataParamSE = settingKeyOf(Control::tbSE);
    const QString sDataParamStatus = settingKeyOf(Control::tbStatus);
    const QString sDataParamDuration = settingKeyOf(Control::tbDuration);
    const QString sDataParamRingNumber = settingKeyOf(Control::tbRings);
    const QString sDataParamRingType = settingKeyOf(Control::tbRingType);
    const QString sDataUsingAuth = settingKeyOf(Control::ckbUseAuth);
    const QString sDataUsername = settingKeyOf(Control::tbUserName);
    const QString sDataPassword = settingKeyOf(Control::tbPassword);
    const QString sDataGenUrl = settingKeyOf(Control::lbGeneratedUrl);

    // Patterns that find the parameter name carrying each forwarding variable in a pasted URL.
    const QString linePattern = pattern(Control::tbLine);
    const QString timePattern = pattern(Control::tbDateTime);
    const QString phonePattern = pattern(Control::tbNumber);
    const QString namePattern = pattern(Control::tbName);
    const QString ioPattern = pattern(Control::tbIO);
    const QString sePattern = pattern(Control::tbSE);
    const QString statusPattern = pattern(Control::tbStatus);
    const QString durationPattern = pattern(Control::tbDuration);
    const QString ringNumberPattern = pattern(Control::tbRings);
    const QString ringTypePattern = pattern(Control::tbRingType);

    // The UDP socket, set by the first start of the listener that binds it.
    UdpListener* _socket = nullptr;

    // Texts handled in the last few seconds, for duplicate suppression.
    DuplicateTable& previousReceived;

    // Call intake (src/intake).
    UdpListener* makeSocket();
    void startListening();
    void handleDatagram(const QByteArray& bytes);
    bool isDuplicate(const QString& text) const;
    void remember(const QString& text);
    // What the dispatch of a record reads from the controls at that moment.
    DispatchRules dispatchRules() const;

    // Call forwarding (src/forwarding).
    void forwardCall(const QString& urlTemplate, const QString& line, const QString& time,
                     const QString& phone, const QString& name, const QString& io,
                     const QString& se, const QString& status, const QString& duration,
                     const QString& ringNumber, const QString& ringType, const QString& unitNumber);
    // How calls are forwarded, as the controls say at this moment.
    ForwardingOptions forwardingOptions() const;
    // The URL template of the source in use, and what the user calls that source.
    QString urlTemplateInUse() const;
    QString urlSourceInUse() const;
    // The status area warns while the credentials would cross the network unencrypted, and
    // says at once whether the template in use gives requests (taking back the warning of the
    // last record once it does); called whenever a control they depend on changes.
    void showCredentialsWarning();

    // The outcome of a delivery, under its key in the ledger: the test it answers shows it
    // beside its button.
    void showTestOutcome(const QString& key, const DeliveryOutcome& outcome);

    // Call log view (src/calllog).
    void appendToLog(const QString& text);
    // Appends the line of a record and marks it with what became of its forwarding, where it
    // was handed to the forwarder.
    void appendCallToLog(const QString& text, const Forwarding* forwarding);
    // The outcome of a delivery, under its key in the ledger: the line of its call shows it.
    void markLoggedCall(const QString& key, const DeliveryOutcome& outcome);
    void fillLogFromDatabase();
    // How many calls the call log holds (the window asks before it clears them).
    int loggedCallCount();

    // Settings (src/settings).
    bool loadSettings();
    void saveSettings();
    // Saves the settings of the settings file at once, all of them; the password, which goes to
    // the password store as it is edited, is left alone, so nothing waits for the store.
    void saveChangedSettings();
    // The user changed the password (left the field, or stopped typing): it goes to the
    // password store now, off the event loop, and the status area tells how that went.
    void passwordEdited();

    // Control state rules (src/window).
    void applyUrlSource(bool supplied);
    void applyUnitType(bool deluxe);

    // Timer actions.
    void dups_timer_tick();
    void resetTestedLable();

    // Button and control actions.
    void btnPaste_click();
    void btnApplyCustNumber();
    void btnGenerate_Click();
    void btnCopyBuiltURL_Click();
    void btnTestSuppliedUrl_Click();
    void btnTestBuiltUrl_Click();
    void btnClearLog_click();
    void rbPastedUrl_click();
    void rbCustomURL_click();
    void rbBasicUnit_click();
    void rbDeluxeUnit_click();
    void cbApp_change();

    // Events of the controls the controller listens to.
    void controlTextDidChange(Control field);
    void tabViewDidSelectTabViewItem(Control item);

    // Window life cycle (src/app).
    void viewDidLoad();
    void viewDidDisappear();

private:
    // Both test sends: the source becomes the supplied URL (`supplied`) or the custom URL, the
    // source's label and the status area say what happened.
    void sendTest(bool supplied);

    void passwordWritten(const QString& password, bool ok, const QString& error);

    // The key of the delivery of the last test send of each source whose outcome is still to
    // be shown; empty when none is.
    QString m_suppliedTestAwaited;
    QString m_builtTestAwaited;

    // The password as the credential store holds it, as far as known (none known on a first
    // start); saving leaves the store alone while the field still holds it.
    QString m_passwordInStore;
    // Writes edits of the password as they happen; made by the first edit. Ended where the
    // settings operations are, so the controller needs no more of it than its name.
    struct EndPasswordSaver
    {
        void operator()(PasswordSaver* saver) const;
    };
    std::unique_ptr<PasswordSaver, EndPasswordSaver> m_passwordSaver;
    // The password last handed to it.
    std::optional<QString> m_passwordAsked;

    static QString pattern(Control parameterField)
    {
        return parameterNamePattern(*forwardingFieldOf(parameterField));
    }
};
