// SPDX-License-Identifier: MIT
#include "app/relay.h"

#include "app/servicepassword.h"
#include "calllog/dbmanager.h"
#include "common/console.h"
#include "common/privatefiles.h"
#include "common/statedirectory.h"
#include "intake/allowedsenders.h"
#include "settings/credentialstore.h"
#include "settings/settingsbinding.h"
#include "window/settingkeys.h"
#include "window/toolkit.h"

using namespace Qt::StringLiterals;

namespace {

SettingsStore makeSettingsStore(const QString& fileName)
{
    return fileName.isEmpty() ? SettingsStore() : SettingsStore(fileName);
}

std::unique_ptr<DeliveryLedger> makeDeliveryLedger(bool wanted)
{
    if (!wanted)
        return nullptr;
    return std::make_unique<DeliveryLedger>(stateDirectory() + u"/deliveries.sqlite"_s);
}

CallLogWriterOptions callLogOptions(const RelaySetup& setup)
{
    CallLogWriterOptions options;
    if (!setup.spoolFile.isEmpty())
        options.spoolFile = setup.spoolFile;
    else if (!setup.database)
        options.spoolFile = stateDirectory() + u"/calllog-spool.jsonl"_s;
    return options;
}

std::unique_ptr<PasswordStore> orCredentialStore(std::unique_ptr<PasswordStore> passwords)
{
    if (passwords)
        return passwords;
    return std::make_unique<CredentialStore>(settingKeyOf(Control::tbPassword));
}

} // namespace

Relay::Relay(Toolkit& toolkit, RelaySetup setup)
    : m_service(setup.service), m_port(setup.port),
      m_callLog(setup.database ? *setup.database : DBManager::shared(), callLogOptions(setup)),
      m_ledger(makeDeliveryLedger(setup.deliveryLedger)), m_forwarder(m_ledger.get()),
      // The dispatch reads the controls at the moment a record arrives and shows the record
      // in the controller's log view.
      m_dispatcher(
          m_callLog, m_forwarder, [this] { return m_controller.dispatchRules(); },
          [this](const QString& recordText, const Forwarding* forwarding) {
              m_controller.appendCallToLog(recordText, forwarding);
              m_status.recordReceived(recordText);
          }),
      m_settings(makeSettingsStore(setup.settingsFile)),
      m_passwords(orCredentialStore(std::move(setup.passwords))),
      m_controller(toolkit, {m_callLog, m_forwarder, m_dispatcher, m_dispatcher.duplicates(),
                             m_status, m_listener, m_port, m_settings,
                             // A service takes its password from sources of its own.
                             m_service ? nullptr : m_passwords.get()})
{
    // What became of a record's request is printed after the record's "Inserted to log.".
    m_dispatcher.setRowLines(&m_rowLines);
    m_forwarder.delivery().setRowLines(&m_rowLines);
    m_callLog.setRowLinesReport([this](qsizetype count) { m_rowLines.rowLinesPrinted(count); });
    QObject::connect(
        &m_forwarder.delivery(), &HttpDelivery::delivered, &m_status,
        [this](bool answered, int httpStatus, qint64 milliseconds, const QString& failure) {
            m_status.delivered(
                {answered, httpStatus, std::chrono::milliseconds(milliseconds), failure});
        });
    // The log view marks each call with its outcome, and a test's outcome is shown beside its
    // button.
    QObject::connect(&m_forwarder.delivery(), &HttpDelivery::recorded, &m_controller,
                     &ViewController::markLoggedCall);
    QObject::connect(&m_forwarder.delivery(), &HttpDelivery::recorded, &m_controller,
                     &ViewController::showTestOutcome);
    if (m_ledger)
        QObject::connect(m_ledger.get(), &DeliveryLedger::failureChanged, &m_status,
                         &RelayStatus::deliveryLedgerFailed);
    m_dispatcher.setForwardingReport([this](const Forwarding& forwarding, const QString& source) {
        // A call refused by choice (its "xx") says nothing either way. The reason is in place
        // before the record counts, so that what is told of the count says why.
        if (forwarding.sent || forwarding.problem)
            sayWhetherForwarded(forwarding.problem, source);
        if (forwarding.problem && !forwarding.sent)
            m_status.recordNotForwarded();
    });
    if (m_ledger) {
        m_undelivered = std::make_unique<UndeliveredCount>(*m_ledger);
        QObject::connect(&m_forwarder.delivery(), &HttpDelivery::recorded, m_undelivered.get(),
                         &UndeliveredCount::outcomeRecorded);
        QObject::connect(m_undelivered.get(), &UndeliveredCount::counted, &m_status,
                         &RelayStatus::callsNotDelivered);
    }
    // A call tried again goes out with the credentials configured by then; one that was not
    // forwarded is built from the URL in use then.
    m_forwarder.retries().setCredentials([this] {
        const DispatchRules rules = m_controller.dispatchRules();
        return CurrentCredentials{rules.forwarding.user, rules.forwarding.password,
                                  rules.urlTemplate, rules.forwarding.authenticated,
                                  rules.urlSource};
    });
    QObject::connect(&m_listener, &UdpListener::datagramsDropped, &m_status,
                     &RelayStatus::kernelDropped);
    QObject::connect(&m_listener, &UdpListener::datagramsRefused, &m_status,
                     &RelayStatus::sendersRefused);
    // Reported on the writer's thread; the status belongs to this one.
    m_callLog.setFailureReport([this](const QString& failure) {
        QMetaObject::invokeMethod(
            &m_status, [this, failure] { m_status.callLogFailed(failure); }, Qt::QueuedConnection);
    });
    m_callLog.setBacklogReport([this](qsizetype waiting, qsizetype written) {
        QMetaObject::invokeMethod(
            &m_status, [this, waiting, written] { m_status.callLogBacklog(waiting, written); },
            Qt::QueuedConnection);
    });
}

Relay::~Relay() = default;

Outcome Relay::start()
{
    // In force before the first datagram is read; said once the relay has started.
    const QStringList senderLines = takeAllowedSenders();
    if (m_service) {
        // A service is of no use without its port: it takes it before anything else. No
        // datagram is handled before the start-up is over.
        m_controller.startListening();
        if (!m_controller._socket)
            return Outcome::failure(u"Not listening on UDP port %1."_s.arg(m_port));
        printLine(u"Listening for caller-ID records on UDP port %1."_s.arg(port()));
    }
    if (const std::optional<QString> callLog = m_callLog.fileName()) {
        if (const Outcome claimed = m_callLogOwner.claim(*callLog); !claimed) {
            printLine(claimed.error());
            return claimed;
        }
        sayIfReadableByOthers(*callLog, u"call records"_s);
    }
    // Only once the call log is this relay's: another relay's deliveries are not leftovers.
    if (m_ledger) {
        sayIfReadableByOthers(m_ledger->path(), u"call records"_s);
        m_ledger->open();
    }
    m_controller.viewDidLoad();
    for (const QString& line : senderLines)
        printLine(line);
    takeRetrySetting();
    m_unconfigured = m_service && !SettingsBinding::holdsConfiguration(m_settings);
    if (m_unconfigured)
        printLine(u"No saved configuration in %1: records are logged but not forwarded."_s.arg(
            m_settings.fileName()));
    else if (m_service)
        takeServicePassword();
    checkConfigurationForwards(!m_unconfigured);
    // Where no credential store takes the password, the settings file keeps it.
    if (m_settings.contains(settingKeyOf(Control::tbPassword)))
        sayIfReadableByOthers(m_settings.fileName(), u"a password"_s);
    // Once the credentials are loaded, which the calls tried again go out with.
    m_forwarder.retries().pickUp();
    if (m_undelivered)
        m_undelivered->refresh();
    return Outcome::success();
}

void Relay::reloadSettings()
{
    // The list of allowed senders counts whether or not a configuration was saved, as at start.
    const bool loaded = m_controller.loadSettings();
    for (const QString& line : takeAllowedSenders())
        printLine(line);
    takeRetrySetting();
    if (!loaded) {
        printLine(u"No saved configuration in %1: the configuration in use stays."_s.arg(
            m_settings.fileName()));
        return;
    }
    m_unconfigured = false;
    takeServicePassword();
    printLine(u"Settings loaded again from %1."_s.arg(m_settings.fileName()));
    checkConfigurationForwards();
}

void Relay::sayWhetherForwarded(const std::optional<TemplateProblem>& problem,
                                const QString& source, bool sayIt)
{
    const QString reason =
        !problem         ? QString()
        : m_unconfigured ? u"there is no saved configuration in %1"_s.arg(m_settings.fileName())
                         : problem->describe(source);
    if (m_status.notForwarding(reason) && problem && sayIt)
        printLine(RelayStatus::notForwardingText(reason));
}

void Relay::checkConfigurationForwards(bool sayIt)
{
    const DispatchRules rules = m_controller.dispatchRules();
    sayWhetherForwarded(templateProblem(rules.urlTemplate), rules.urlSource, sayIt);
}

bool Relay::loadConfiguration()
{
    const bool loaded = m_controller.loadSettings();
    if (loaded)
        takeServicePassword();
    else
        printLine(u"No saved configuration in %1."_s.arg(m_settings.fileName()));
    // Only whether the requests carry their keys depends on it here.
    takeRetrySetting(false);
    return loaded;
}

void Relay::takeServicePassword()
{
    Toolkit& controls = m_controller.toolkit();
    controls.setText(Control::tbPassword,
                     loadServicePassword(*m_passwords, controls.isOn(Control::ckbUseAuth)));
}

QStringList Relay::takeAllowedSenders()
{
    const AllowedSenders senders =
        AllowedSenders::fromText(SettingsBinding::text(m_settings, allowedSendersSetting));
    m_listener.allowSenders(senders);
    m_status.senderListProblem(senders.problem());
    return senders.lines();
}

void Relay::takeRetrySetting(bool say)
{
    const QString text = SettingsBinding::text(m_settings, retryForMinutesSetting);
    const std::optional<std::chrono::minutes> retryFor = RetryScheduler::retryForFrom(text);
    if (!retryFor)
        printLine(u"%1 is not a whole number of minutes: \"%2\"; failed deliveries are not tried "
                  u"again."_s.arg(retryForMinutesSetting.key.toString(), text));
    setRetryFor(retryFor.value_or(std::chrono::minutes(0)), say);
}

void Relay::setRetryFor(std::chrono::minutes retryFor, bool say)
{
    RetryScheduler& retries = m_forwarder.retries();
    const std::chrono::minutes before = retries.retryFor();
    retries.setRetryFor(retryFor);
    if (!say || !m_ledger || retries.retryFor() == before)
        return;
    if (retries.isOn())
        printLine(u"Failed deliveries are tried again for up to %1 minutes after the call."_s.arg(
            retries.retryFor().count()));
    else
        printLine(u"Failed deliveries are not tried again."_s);
}

quint16 Relay::port() const
{
    return m_controller._socket ? m_controller._socket->localPort() : 0;
}

void Relay::finish(std::chrono::milliseconds grace)
{
    // The writers write while the requests end, and stop waiting for the disk at writersEnd.
    const auto writersEnd = std::chrono::steady_clock::now() + writersShare;
    if (UdpListener* socket = m_controller._socket)
        socket->stopReceiving();
    m_callLog.endBy(writersEnd);
    if (m_ledger)
        m_ledger->endBy(writersEnd);
    m_forwarder.retries().stop();
    m_forwarder.delivery().finish(grace);
    m_callLog.finish();
    // Every row has its line now; the lines that waited for one that never came go too.
    m_rowLines.printWaiting();
    if (m_ledger)
        m_ledger->finish();
    // Once the ledger has written, or kept, what it holds of them.
    m_forwarder.retries().finish(!m_ledger || m_ledger->keptEverything());
}
