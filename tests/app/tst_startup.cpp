// SPDX-License-Identifier: MIT
// The start-up sequence of the controller against the recording toolkit, from stored settings,
// on a first start, and with call logs of different sizes.
#include "calllog/dbmanager.h"
#include "common/console.h"
#include "common/statedirectory.h"
#include "recordingtoolkit.h"
#include "relayharness.h"
#include "settingsfile.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUdpSocket>

using namespace Qt::StringLiterals;

namespace {

// Records the order of the start-up calls that reach the window.
class SequenceToolkit : public RecordingToolkit
{
public:
    // Entries go in before the base class acts, so they follow the order of the calls themselves,
    // whatever the base class does with them.
    QStringList calls;

    // Notes the control by its name, as in "listen tbServer", and then forwards, so that the base
    // class's own records stay complete for tests that read both.
    void listenForEvents(Control control) override
    {
        calls.append(u"listen "_s + controlName(control));
        RecordingToolkit::listenForEvents(control);
    }
    // The index goes into the entry, so "page 0" and "page 1" are different steps to a test that
    // compares the list.
    void selectPage(int index) override
    {
        calls.append(u"page %1"_s.arg(index));
        RecordingToolkit::selectPage(index);
    }
    // Leaves the text out of the entry: two appended lines give two equal "log line" entries,
    // which show how often and when the log was written but not what was written.
    void appendToLogView(const QString& text) override
    {
        calls.append(u"log line"_s);
        RecordingToolkit::appendToLogView(text);
    }
    // Interval and kind are not part of the entry; a test that needs them reads the base class's
    // timers. The action is moved on only after the entry is made.
    void startTimer(std::chrono::milliseconds interval, TimerKind kind,
                    std::function<void()> action) override
    {
        calls.append(u"timer"_s);
        RecordingToolkit::startTimer(interval, kind, std::move(action));
    }
};

// The fields that a basic unit switches off. They are kept apart from the other builder fields
// because the unit type decides about these six, while the URL source decides about all twelve.
const QList<Control> deluxeFields = {Control::tbIO,       Control::tbSE,    Control::tbStatus,
                                     Control::tbDuration, Control::tbRings, Control::tbRingType};
// The fields that stay usable with a basic unit as long as the custom URL is chosen.
const QList<Control> otherBuilderFields = {Control::tbServer, Control::tbUnitNumber,
                                           Control::tbLine,   Control::tbDateTime,
                                           Control::tbNumber, Control::tbName};

// The window layout's state as far as start-up cares: supplied URL and deluxe unit on.
void layoutState(RecordingToolkit& toolkit)
{
    // Tests set these two before start-up, so a stored choice of the opposite has to move the
    // buttons visibly. Without a starting state, a rule that did nothing could go unnoticed.
    toolkit.setOn(Control::rbPastedUrl, true);
    toolkit.setOn(Control::rbDeluxeUnit, true);
}

} // namespace

// Drives the start-up and reads its effects from the toolkit. The window tests build a toolkit,
// put a harness around it and call viewDidLoad on the harness's controller; the service tests
// start a Relay instead. Settings have to be on disk before that call. What outlives a single test
// is on disk: the settings file, the shared call log and the delivery ledger, of which init()
// resets the first two.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void storedSuppliedUrlAndDeluxeUnit();
    void storedCustomUrlAndBasicUnit();
    void stepsRunInOrder();
    void firstStartAppliesNoRuleButFillsLogAndPurges();
    void logShowsTheTwentyFiveNewestCalls();
    void emptyCallLogLeavesTheViewEmpty();
    void unreadableCallLogDoesNotStopStartUp();
    void windowGoingAwaySavesTheSettings();
    void listensOnceStarted();
    void queuedEventsWaitUntilStartUpIsOver();
    void serviceTakesItsPortFirst();
    void serviceWithoutItsPortStartsNothing();
    void deliveryLedgerReadableByOthersIsTold();
};

// Qt Test runs this before each test function, so every test begins without stored settings and
// with no calls in the shared log. A test that needs either one makes it itself.
void TestStartup::init()
{
    ConsoleCapture console;
    // The result is ignored on purpose: when no test has written settings yet there is nothing to
    // remove.
    QFile::remove(settingsPath());
    seedCallLog(DBManager::shared(), 0);
}

// Stores both URLs and chooses the supplied one, so the test can tell the rule for the source
// apart from the mere presence of a generated URL.
void TestStartup::storedSuppliedUrlAndDeluxeUnit()
{
    writeSettingsFile("[General]\nusing_supplied_url=true\nusing_deluxe_unit=true\n"
                      "supplied_url=\"http://pos.example/cid?l=%Line\"\n"
                      "generated_url=\"http://built.example/?l=%Line\"\n");
    RecordingToolkit toolkit;
    RelayHarness harness(toolkit);
    ViewController& controller = harness.controller();
    // Starts from the opposite choice, so the stored setting has to switch the buttons over for
    // the two checks after start-up to pass.
    toolkit.setOn(Control::rbCustomUrl, true);
    controller.viewDidLoad();

    QVERIFY(toolkit.isOn(Control::rbPastedUrl));
    QVERIFY(!toolkit.isOn(Control::rbCustomUrl));
    // Compares the whole list: page 0 is selected once, with no detour over page 1.
    QCOMPARE(toolkit.pagesSelected, QList<int>{0});
    // The deluxe fields are off here although the deluxe unit is chosen: with a supplied URL the
    // builder is not in use, and that outweighs the unit type.
    for (const Control field : otherBuilderFields + deluxeFields)
        QVERIFY2(!toolkit.isEnabled(field), qPrintable(controlName(field)));
    QVERIFY(!toolkit.isEnabled(Control::btnGenerateUrl));
    QCOMPARE(toolkit.textColor(Control::lbGeneratedUrl), dimmedTextColor);
    QVERIFY(toolkit.isOn(Control::rbDeluxeUnit));
    QVERIFY(!toolkit.isOn(Control::rbBasicUnit));
    QCOMPARE(toolkit.text(Control::tbSuppliedUrl), u"http://pos.example/cid?l=%Line"_s);
}

// The reverse of the supplied-URL case: the layout begins with the supplied URL and the deluxe
// unit, and the stored settings have to turn both choices round.
void TestStartup::storedCustomUrlAndBasicUnit()
{
    writeSettingsFile("[General]\nusing_supplied_url=false\nusing_deluxe_unit=false\n"
                      "server=\"http://built.example/\"\n"
                      "generated_url=\"http://built.example/?l=%Line\"\n");
    RecordingToolkit toolkit;
    RelayHarness harness(toolkit);
    ViewController& controller = harness.controller();
    layoutState(toolkit);
    controller.viewDidLoad();

    QCOMPARE(toolkit.pagesSelected, QList<int>{1});
    QVERIFY(toolkit.isOn(Control::rbCustomUrl));
    QVERIFY(!toolkit.isOn(Control::rbPastedUrl));
    QVERIFY(toolkit.isOn(Control::rbBasicUnit));
    QVERIFY(!toolkit.isOn(Control::rbDeluxeUnit));
    // A basic unit takes these six out of use even though the builder itself is active, and dims
    // them as well as disabling them.
    for (const Control field : deluxeFields) {
        QVERIFY2(!toolkit.isEnabled(field), qPrintable(controlName(field)));
        QCOMPARE(toolkit.textColor(field), dimmedTextColor);
    }
    for (const Control field : otherBuilderFields)
        QVERIFY2(toolkit.isEnabled(field), qPrintable(controlName(field)));
    QVERIFY(toolkit.isEnabled(Control::btnGenerateUrl));
    QCOMPARE(toolkit.text(Control::lbGeneratedUrl), u"http://built.example/?l=%Line"_s);
    // The stored URL comes back in the colour of a current one, not dimmed as it is when the
    // supplied URL is chosen.
    QCOMPARE(toolkit.textColor(Control::lbGeneratedUrl), urlCurrentColor);
    QCOMPARE(toolkit.text(Control::tbServer), u"http://built.example/"_s);
}

// Pins the complete sequence: twelve builder fields to listen to, one log line for each of the two
// stored calls, the tab view, the page and the timer, 17 entries in all. A change to the start-up
// order has to be made here too.
void TestStartup::stepsRunInOrder()
{
    writeSettingsFile("[General]\nusing_supplied_url=false\n");
    // Two calls rather than one, so the list shows that each call is appended in a step of its
    // own.
    seedCallLog(DBManager::shared(), 2);
    SequenceToolkit toolkit;
    RelayHarness harness(toolkit);
    ViewController& controller = harness.controller();
    layoutState(toolkit);
    controller.viewDidLoad();

    const QStringList expected = {
        u"listen tbServer"_s, u"listen tbLine"_s, u"listen tbDateTime"_s, u"listen tbNumber"_s,
        u"listen tbName"_s, u"listen tbIO"_s, u"listen tbSE"_s, u"listen tbStatus"_s,
        u"listen tbDuration"_s, u"listen tbRings"_s, u"listen tbRingType"_s,
        u"listen tbUnitNumber"_s, u"log line"_s, u"log line"_s, u"listen tabView"_s,
        // The stored source, custom, decides the page.
        u"page 1"_s, u"timer"_s};
    // Equality of the whole list means that an extra, missing or swapped call fails the test, not
    // only a wrong one.
    QCOMPARE(toolkit.calls, expected);
}

// init() has removed the settings file, so there is no stored configuration to apply. The log and
// the timer must not depend on one.
void TestStartup::firstStartAppliesNoRuleButFillsLogAndPurges()
{
    seedCallLog(DBManager::shared(), 1);
    RecordingToolkit toolkit;
    RelayHarness harness(toolkit);
    ViewController& controller = harness.controller();
    layoutState(toolkit);
    controller.viewDidLoad();

    // The controls keep the layout's state: no rule painted or disabled anything.
    for (const Control control : allControls) {
        // A control whose colour was never set has no text colour at all, which is a stronger
        // check than comparing with a default colour.
        QVERIFY2(!toolkit.textColor(control), qPrintable(controlName(control)));
        QVERIFY2(toolkit.isEnabled(control), qPrintable(controlName(control)));
    }
    QVERIFY(toolkit.isOn(Control::rbPastedUrl));
    QCOMPARE(toolkit.pagesSelected, QList<int>{0});
    // Each call ends with its own line break, the last one included.
    QCOMPARE(toolkit.logView, seededCallLine(1) + u"\r\n"_s);

    // The single timer is the one that forgets remembered records; its interval and kind are
    // checked here because the loop below fires it by hand.
    QCOMPARE(toolkit.timers.size(), 1);
    QCOMPARE(toolkit.timers[0].interval, std::chrono::milliseconds(1000));
    QCOMPARE(toolkit.timers[0].kind, Toolkit::TimerKind::Repeating);
    controller.remember(u"a record"_s);
    QVERIFY(controller.isDuplicate(u"a record"_s));
    // Ten firings of a one-second timer stand for ten seconds without waiting for them. The test
    // asks that the record is forgotten by then, not at which tick it goes.
    for (int tick = 0; tick < 10; ++tick)
        toolkit.fireTimers();
    QVERIFY(!controller.isDuplicate(u"a record"_s));
}

// Of 30 seeded calls the newest 25 are numbers 6 to 30 (30 - 25 + 1 = 6), and they are shown
// oldest first, so 555-0006 is the first line and 555-0030 the last.
void TestStartup::logShowsTheTwentyFiveNewestCalls()
{
    seedCallLog(DBManager::shared(), 30);
    RecordingToolkit toolkit;
    RelayHarness harness(toolkit);
    ViewController& controller = harness.controller();
    controller.viewDidLoad();

    // The text ends with a line break, which would give a 26th, empty piece if empty parts were
    // kept.
    const QStringList lines = toolkit.logView.split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 25);
    QVERIFY2(lines.constFirst().contains(u"555-0006"), qPrintable(lines.constFirst()));
    QVERIFY2(lines.constLast().contains(u"555-0030"), qPrintable(lines.constLast()));
    // The call just outside the limit: showing one call too many would let exactly this one in.
    QVERIFY(!toolkit.logView.contains(u"555-0005"));
}

void TestStartup::emptyCallLogLeavesTheViewEmpty()
{
    RecordingToolkit toolkit;
    RelayHarness harness(toolkit);
    ViewController& controller = harness.controller();
    controller.viewDidLoad();
    QCOMPARE(toolkit.logView, QString());
}

// Puts a file that is no database where the call log belongs and checks that the steps after the
// log still run.
void TestStartup::unreadableCallLogDoesNotStopStartUp()
{
    // Choosing the custom source makes page 1 the expected one, so the page check also shows that
    // the stored settings were applied after the log had failed.
    writeSettingsFile("[General]\nusing_supplied_url=false\n");
    const QString path = *DBManager::shared().pathToDatabase;
    QFile::remove(path);
    {
        // The inner block closes the file, which writes its buffered bytes out before start-up
        // opens the same path.
        QFile garbage(path);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // SQLite files begin with a fixed header text; these bytes do not match it, so SQLite
        // refuses the file as no database.
        garbage.write(QByteArray(4096, '\xA5'));
    }
    RecordingToolkit toolkit;
    RelayHarness harness(toolkit);
    ViewController& controller = harness.controller();
    controller.viewDidLoad();
    // Removed before the checks, because a failing check returns from the function at once and
    // would leave the garbage in the shared path for the tests that follow.
    QFile::remove(path);

    QCOMPARE(toolkit.logView, QString());
    QCOMPARE(toolkit.pagesSelected, QList<int>{1});
    QCOMPARE(toolkit.timers.size(), 1);
}

// Saves through one controller and loads through another, so the round trip goes by way of the
// stored settings.
void TestStartup::windowGoingAwaySavesTheSettings()
{
    RecordingToolkit toolkit;
    RelayHarness harness(toolkit);
    ViewController& controller = harness.controller();
    layoutState(toolkit);
    controller.viewDidLoad();
    // Typed after start-up, so until the window goes away the text exists in the toolkit alone.
    toolkit.setText(Control::tbServer, u"http://typed.example/"_s);
    controller.viewDidDisappear();

    // A fresh toolkit has no server text of its own; what the last check finds there must have
    // been loaded.
    RecordingToolkit next;
    RelayHarness restartedHarness(next);
    ViewController& restarted = restartedHarness.controller();
    QVERIFY(restarted.loadSettings());
    QCOMPARE(next.text(Control::tbServer), u"http://typed.example/"_s);
}

// Sends a real datagram over the loopback interface, so socket, controller and log view are tested
// together.
void TestStartup::listensOnceStarted()
{
    RecordingToolkit toolkit;
    RelayHarness harness(toolkit);
    ViewController& controller = harness.controller();
    controller.viewDidLoad();
    // The port is needed as the address of the datagram below.
    QVERIFY(harness.port() != 0);

    QUdpSocket sender;
    const QByteArray record = "01 I S 0000 G A1 01/01 12:00 PM 555-0100       JANE DOE";
    sender.writeDatagram("^^<U>000042$" + record, QHostAddress::LocalHost, harness.port());
    // The datagram arrives through the event loop, which this macro keeps running while it repeats
    // the check until a timeout.
    QTRY_VERIFY(toolkit.logView.contains(QString::fromLatin1(record)));
}

void TestStartup::queuedEventsWaitUntilStartUpIsOver()
{
    // Datagrams reach the controller as queued calls. While start-up waits for the credential
    // store, none may run: they would meet a half-loaded configuration.
    writeSettingsFile("[General]\nusing_supplied_url=false\n");
    RecordingToolkit toolkit;
    RelayHarness harness(toolkit);
    ViewController& controller = harness.controller();
    bool ran = false;
    // A queued call does not run here, even on the same thread; it waits for the next event
    // processing. If viewDidLoad processed such events while it waits, the flag would already be
    // set when it returns.
    QMetaObject::invokeMethod(
        &controller, [&ran] { ran = true; }, Qt::QueuedConnection);
    controller.viewDidLoad();
    QVERIFY(!ran);
    // Shows that the call was still pending and not lost, without which the check before it would
    // prove little.
    QCoreApplication::processEvents();
    QVERIFY(ran);
}

namespace {

// Port 0 asks the system for a free port, which relay.port() then tells; a test that needs a
// certain port passes its number.
RelaySetup serviceSetup(quint16 port)
{
    RelaySetup setup;
    setup.port = port;
    setup.settingsFile = settingsPath();
    setup.service = true;
    return setup;
}

} // namespace

void TestStartup::serviceTakesItsPortFirst()
{
    ConsoleCapture console;
    // Without the file, the start has to create the call log and prints "database created", the
    // line that marks this step in the expected order.
    QFile::remove(*DBManager::shared().pathToDatabase);
    // A first start: no delivery ledger either (the records of earlier tests made one).
    for (const QString& suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(stateDirectory() + u"/deliveries.sqlite"_s + suffix);
    SequenceToolkit toolkit;
    Relay relay(toolkit, serviceSetup(0));
    QVERIFY(relay.start());

    // The port, then the call log, then the configuration; the window's steps run as well.
    QCOMPARE(console.lines(),
             (QStringList{
                 u"Listening for caller-ID records on UDP port %1."_s.arg(relay.port()),
                 u"database created"_s,
                 u"No saved configuration in %1: records are logged but not forwarded."_s.arg(
                     settingsPath()),
             }));
    // The window's steps are checked by their ends only; their full order is the subject of
    // stepsRunInOrder.
    QCOMPARE(toolkit.calls.first(), u"listen tbServer"_s);
    QCOMPARE(toolkit.calls.last(), u"timer"_s);
    QCOMPARE(toolkit.calls.count(u"timer"_s), 1);
    // Its status (systemctl status) says why records are not forwarded as long as it lasts:
    // the missing configuration, not the empty URL that stands in for it.
    QVERIFY(relay.relayStatus().notForwardingLine());
    QCOMPARE(relay.relayStatus().notForwardingLine()->text,
             u"Records are not forwarded: there is no saved configuration in %1."_s.arg(
                 settingsPath()));
}

// A start that fails at the port must leave no trace behind it, so each later step is given
// something that would show: a missing log file, stored settings and a toolkit that notes calls.
void TestStartup::serviceWithoutItsPortStartsNothing()
{
    ConsoleCapture console;
    QFile::remove(*DBManager::shared().pathToDatabase);
    QUdpSocket holder;
    // Refusing to share the address makes the relay's own bind to this port fail. The system picks
    // the number, so the test does not depend on a certain port being free.
    QVERIFY(holder.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress));
    // Settings that would turn on the supplied-URL button if they were loaded; the last check
    // relies on that.
    writeSettingsFile("[General]\nusing_supplied_url=true\n");
    SequenceToolkit toolkit;
    Relay relay(toolkit, serviceSetup(holder.localPort()));
    QVERIFY(!relay.start());

    QCOMPARE(console.lines().size(), 1);
    // Compares only up to the colon, since the reason after it may differ between systems.
    QVERIFY(console.lines().first().startsWith(
        u"Cannot listen for caller-ID records on UDP port %1:"_s.arg(holder.localPort())));
    QVERIFY(toolkit.calls.isEmpty());
    QVERIFY(!QFile::exists(*DBManager::shared().pathToDatabase));
    QVERIFY(!toolkit.isOn(Control::rbPastedUrl));
}

void TestStartup::deliveryLedgerReadableByOthersIsTold()
{
    ConsoleCapture console;
    const QString ledger = stateDirectory() + u"/deliveries.sqlite"_s;
    QFile file(ledger);
    // Append creates the ledger when it is missing and keeps its contents when an earlier test has
    // made it; opening for writing alone would empty it.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.close();
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Mode 0644: group and others may read, which is what the start has to report.
    QVERIFY(file.setPermissions(readable));
    {
        SequenceToolkit toolkit;
        Relay relay(toolkit, serviceSetup(0));
        QVERIFY(relay.start());
        // Looks only at lines about the ledger, so the other start-up lines do not matter, and
        // asks for exactly one. The path fills both places marked %1.
        QCOMPARE(console.lines().filter(ledger + u" holds"_s),
                 QStringList{u"%1 holds call records and other users may read it; \"chmod 600 "
                             u"%1\" makes it yours alone."_s.arg(ledger)});
    }
    // It keeps its mode.
    QCOMPARE(QFileInfo(ledger).permissions() & readable, readable);
    // Back to 0600, so that a later start in the same state directory does not find the ledger
    // readable by others.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

CIDRELAY_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
