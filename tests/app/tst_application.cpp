// SPDX-License-Identifier: MIT
// The whole application with its real window (offscreen): start-up from a stored settings
// set, and the settings saved however the application ends.
#include "app/applicationshell.h"
#include "app/quitonsignals.h"
#include "calllog/dbmanager.h"
#include "common/console.h"
#include "httprecorder.h"
#include "recordlines.h"
#include "settings/credentialstore.h"
#include "settings/passwordstore.h"
#include "settingsfile.h"
#include "widgetstestmain.h"
#include "window/settingkeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Opens the settings file anew and returns the value as text, so booleans compare as "true" or
// "false". A missing key gives an empty string, which the tests use to show that something was not
// stored.
QString storedText(const QString& key)
{
    return QSettings(settingsPath(), QSettings::IniFormat).value(key).toString();
}

// The keyring checks are opt-in: with the variable unset or empty, the tests leave the credential
// store out of their expectations.
bool privateKeyring()
{
    return !qEnvironmentVariableIsEmpty("CIDRELAY_TEST_KEYRING");
}

// Runs the application's event loop until it ends; one that does not end within a minute
// ends with 99.
int runEventLoop()
{
    // Being local, the timer is gone once the loop returns and cannot end a later loop of the same
    // test.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(std::chrono::minutes(1));
    return QApplication::exec();
}

// Gives null when the control is not of the wanted kind. Most callers use the result unchecked, so
// the template argument has to match the layout.
template <typename Widget> Widget* widget(ApplicationShell& shell, Control control)
{
    return qobject_cast<Widget*>(shell.window().toolkit().widget(control));
}

// The application on a port of its own (any free one unless told), started, with its output
// captured from the start.
struct StartedShell
{
    // A failed start aborts the test program through qFatal, so the tests that use this struct can
    // take a running shell for granted.
    explicit StartedShell(quint16 port = 0, SystemTray tray = SystemTray::AsTheDesktopHas)
        : shell(onPort(port), tray)
    {
        if (const Outcome started = shell.start(); !started)
            qFatal("the application did not start: %s", qPrintable(started.error()));
    }

    // Static because it is called while `shell` is still being initialised. With port 0 the system
    // picks a free port, which is why the tests ask shell.relay().port() where to send.
    static RelaySetup onPort(quint16 port)
    {
        RelaySetup setup;
        setup.port = port;
        return setup;
    }

    // The order of the members matters: they are built from top to bottom and destroyed in
    // reverse. The capture thus exists before the shell prints anything and still exists while the
    // shell is taken down.
    ConsoleCapture console;
    // As the program has it, for the whole life of the shell.
    QuitOnSignals quitOnSignals;
    ApplicationShell shell;
};

using Ending = std::function<void(ApplicationShell&)>;

} // namespace

// QFETCH and addColumn need these types known to the meta-type system. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace that defines `Ending`.
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(SystemTray)

class TestApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before each test function and before each row of its data. A slot ending
    // in _data supplies the rows of the slot it is named after and is not run as a test itself.
    void init();
    void startsFromStoredSettings();
    void endsAndSaves_data();
    void endsAndSaves();
    void valuesOfAnyLengthSurvive();
    void statusAreaShowsWhatHappens();
    void statusAreaShowsAPortTakenElsewhere();
    void recordsThatCannotBeForwardedAreSaid_data();
    void recordsThatCannotBeForwardedAreSaid();
    void aConfigurationThatCannotForwardIsSaidAtOnce();
    void retryTimeIsTheRelaysAndCallsNotDeliveredAreOffered();
    void testSendsThatCannotSendSaySo();
    void credentialsOverPlainHttpAreWarnedOf();
    void longUrlNeverWidensTheWindow();
    void firstStartHidesTheCustomerNumber();
    void placeAndSizeAreRemembered();
    void placeOffTheScreensIsIgnored_data();
    void placeOffTheScreensIsIgnored();
    void clearLogAsksFirst();
    void radioPairsMoveWithArrowKeys();
    void keepsRelayingWhenClosedIfAsked();
    void firstCloseAsksOnceWhetherToKeepRelaying_data();
    void firstCloseAsksOnceWhetherToKeepRelaying();
    void firstCloseCanBeCalledOff();
    void ctrlQQuitsThoughClosingKeepsRelaying();
    void quitEndsWhateverClosingDoes_data();
    void quitEndsWhateverClosingDoes();
    void editedPasswordIsSavedAtOnce();
    void passwordNotSavedIsWrittenAtClose();
    void changesAreSavedWholeWithinASecond();
    void eachAnswerComesAfterItsRecordIsLogged();
};

namespace {

// A password store that can hold its writes back, as a store behind an unlock prompt does;
// written from the relay's own thread.
class GatedPasswordStore : public PasswordStore
{
public:
    // Reports no stored password, so whatever reaches `m_writes` comes from what a test typed.
    ReadResult read(std::chrono::milliseconds) const override
    {
        return {ReadResult::Outcome::NotFound, {}, {}};
    }
    // Counts the call before waiting, so a test can see that a write has begun while the gate
    // still holds it. The failure text is read after the gate opens, and a failed write is left
    // out of `m_writes`.
    Outcome write(const QString& text, std::chrono::milliseconds) const override
    {
        std::unique_lock lock(m_mutex);
        ++m_started;
        // Waiting gives up the mutex, so started(), writes() and release() work from the test's
        // thread meanwhile. The condition makes an open gate pass at once and ignores spurious
        // wake-ups.
        m_gate.wait(lock, [this] { return m_open; });
        if (!m_failure.isEmpty())
            return Outcome::failure(m_failure);
        m_writes.append(text);
        return Outcome::success();
    }
    // A write that arrives after this blocks its thread without a time limit, so a release() has
    // to follow on each way out of the test.
    void hold() { setOpen(false); }
    void release() { setOpen(true); }
    // An empty reason turns failing off again, since write() takes an empty text for success.
    void failWith(const QString& reason)
    {
        const std::lock_guard lock(m_mutex);
        m_failure = reason;
    }
    int started() const
    {
        const std::lock_guard lock(m_mutex);
        return m_started;
    }
    QStringList writes() const
    {
        const std::lock_guard lock(m_mutex);
        return m_writes;
    }

private:
    // The inner block ends the lock before the notification, so a woken writer does not run
    // straight into a mutex that is still held.
    void setOpen(bool open)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = open;
        }
        m_gate.notify_all();
    }

    // Mutable because the PasswordStore interface makes write() const, while this store has to
    // lock, wait and record in it.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_gate;
    bool m_open = true;
    QString m_failure;
    mutable int m_started = 0;
    mutable QStringList m_writes;
};

// The application on a port of its own with `passwords` as its password store.
RelaySetup withPasswords(std::unique_ptr<PasswordStore> passwords)
{
    // Takes over the store. A test that wants to steer it later must take its reference before
    // handing the pointer in.
    RelaySetup setup;
    setup.port = 0;
    setup.passwords = std::move(passwords);
    return setup;
}

// A TCP port of loopback that nothing listens on at the moment.
quint16 unusedTcpPort()
{
    // Listening without a port number lets the system choose one. The probe closes as the function
    // returns, so a connection to that port is refused unless another process takes it in between.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Turns down a message box that shows next, noting in `shown` that one did: what follows must
// come without asking.
void refuseNextMessageBox(QObject* context, bool& shown)
{
    // The zero timer fires in the next event loop that runs, which is the box's own if one opens.
    // It has to be set before the action that might open the box. `shown` is captured by reference
    // and must outlive the timer; without a box it stays false.
    QTimer::singleShot(0, context, [&shown] {
        if (QMessageBox* box = visibleMessageBox()) {
            shown = true;
            box->reject();
        }
    });
}

// Sends a datagram of a call record to the shell's listener.
void sendCall(ApplicationShell& shell, const QByteArray& number)
{
    // Sending returns before the shell has read the datagram, so callers wait for the effect with
    // a QTRY macro. The number should differ between calls close together, since repeated texts
    // are suppressed as duplicates.
    QUdpSocket unit;
    unit.writeDatagram("^^<U>000042$01 I S 0000 G A1 01/01 12:00 PM " + number +
                           "       JANE DOE\r\n",
                       QHostAddress::LocalHost, shell.relay().port());
}

} // namespace

// Without this, a test would start from what the one before it saved. The call log is not cleared
// here, so tests that count calls start from the count they find.
void TestApplication::init()
{
    QFile::remove(settingsPath());
}

void TestApplication::startsFromStoredSettings()
{
    // Both `using_` switches for the source and the unit are false, which picks the second choice
    // of each pair: the custom URL and the basic unit. The listed application is one for which the
    // customer number stays hidden.
    writeSettingsFile("[General]\n"
                      "using_supplied_url=false\n"
                      "using_deluxe_unit=false\n"
                      "using_auth=true\n"
                      "app=App not listed\n"
                      "server=\"http://pos.example:8080/cid\"\n"
                      "param_line=line\n"
                      "username=counter\n"
                      "generated_url=\"http://pos.example:8080/cid?line=%Line\"\n");
    // The password has to be in the credential store before the shell starts, because it is loaded
    // during the start.
    if (privateKeyring())
        QVERIFY(CredentialStore(u"password"_s).write(u"from the keyring"_s).ok());

    StartedShell started;
    ApplicationShell& shell = started.shell;

    QVERIFY(shell.window().isVisible());
    // Page 1 is the custom URL, page 0 the supplied one; the stored source has to bring its page
    // to the front as well as set the radios.
    QCOMPARE(widget<QTabWidget>(shell, Control::tabView)->currentIndex(), 1);
    QVERIFY(widget<QRadioButton>(shell, Control::rbCustomUrl)->isChecked());
    QVERIFY(!widget<QRadioButton>(shell, Control::rbPastedUrl)->isChecked());
    QVERIFY(widget<QRadioButton>(shell, Control::rbBasicUnit)->isChecked());
    QVERIFY(!widget<QRadioButton>(shell, Control::rbDeluxeUnit)->isChecked());
    // The two fields show both rules at work: the custom source enables the server field, while
    // the basic unit keeps the deluxe-only one disabled.
    QVERIFY(!widget<QLineEdit>(shell, Control::tbIO)->isEnabled());
    QVERIFY(widget<QLineEdit>(shell, Control::tbServer)->isEnabled());
    QCOMPARE(widget<QLineEdit>(shell, Control::tbServer)->text(), u"http://pos.example:8080/cid"_s);
    QCOMPARE(widget<QLineEdit>(shell, Control::tbLine)->text(), u"line"_s);
    auto* generated = widget<QLabel>(shell, Control::lbGeneratedUrl);
    QCOMPARE(generated->text(), u"http://pos.example:8080/cid?line=%Line"_s);
    QCOMPARE(generated->palette().color(QPalette::WindowText), QColor(87, 159, 43));
    QCOMPARE(widget<QComboBox>(shell, Control::cbApp)->currentText(), u"App not listed"_s);
    // isHidden tells whether the widget itself was hidden, so the result does not depend on which
    // tab page is in front.
    QVERIFY(widget<QLineEdit>(shell, Control::tbCustNumber)->isHidden());
    QVERIFY(widget<QCheckBox>(shell, Control::ckbUseAuth)->isChecked());
    QCOMPARE(widget<QLineEdit>(shell, Control::tbUserName)->text(), u"counter"_s);
    if (privateKeyring())
        QCOMPARE(widget<QLineEdit>(shell, Control::tbPassword)->text(), u"from the keyring"_s);
}

// Each row carries a function that ends the application in one way; the test itself is the same
// for all of them.
void TestApplication::endsAndSaves_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::newRow("window closed")
        << Ending([](ApplicationShell& shell) { shell.window().close(); });
    QTest::newRow("quit without closing")
        << Ending([](ApplicationShell&) { QApplication::quit(); });
    // The signal goes to the test process itself. Its default action would kill the process, so
    // this row also shows that the QuitOnSignals object in StartedShell turns it into an ordinary
    // end of the event loop.
    QTest::newRow("SIGTERM") << Ending([](ApplicationShell&) { ::raise(SIGTERM); });
    QTest::newRow("SIGINT") << Ending([](ApplicationShell&) { ::raise(SIGINT); });
}

void TestApplication::endsAndSaves()
{
    QFETCH(Ending, ending);
    StartedShell started;
    ApplicationShell& shell = started.shell;
    widget<QLineEdit>(shell, Control::tbServer)->setText(u"http://typed.example/"_s);
    widget<QRadioButton>(shell, Control::rbCustomUrl)->click();

    // The ending is queued because quitting before the event loop runs has no effect. The zero
    // timer fires once runEventLoop has entered it.
    QTimer::singleShot(0, &shell.window(), [&] { ending(shell); });
    QCOMPARE(runEventLoop(), 0);
    // Read while the shell still exists, so the values must have been saved by the time the loop
    // ended, not by the shell's destructor.
    QCOMPARE(storedText(u"server"_s), u"http://typed.example/"_s);
    QCOMPARE(storedText(u"using_supplied_url"_s), u"false"_s);
}

// Checks both directions: the text must come whole from the file into the field, and whole from
// the field back into the file. The URL has 34 characters before the padding, so 100,034 in all.
void TestApplication::valuesOfAnyLengthSurvive()
{
    // Far past the 32,767 characters a line edit keeps by default.
    const QString longUrl = u"http://pos.example/in?l=%Line&pad="_s + QString(100000, u'p');
    writeSettingsFile("[General]\nusing_supplied_url=true\nsupplied_url=\"" + longUrl.toUtf8() +
                      "\"\n");
    StartedShell started;
    ApplicationShell& shell = started.shell;
    QCOMPARE(widget<QLineEdit>(shell, Control::tbSuppliedUrl)->text(), longUrl);
    // The field is not edited; the close by itself has to write the full value back.
    QTimer::singleShot(0, &shell.window(), [&] { shell.window().close(); });
    QCOMPARE(runEventLoop(), 0);
    QCOMPARE(storedText(u"supplied_url"_s), longUrl);
}

// Follows one record through to a failed delivery and compares what the window says with what goes
// to standard output.
void TestApplication::statusAreaShowsWhatHappens()
{
    // A service that is not there: nothing listens on this port.
    const quint16 deadPort = unusedTcpPort();
    writeSettingsFile("[General]\nusing_supplied_url=true\nusing_deluxe_unit=true\n"
                      "supplied_url=\"http://127.0.0.1:" +
                      QByteArray::number(deadPort) + "/in?l=%Line\"\n");
    StartedShell started;
    ApplicationShell& shell = started.shell;
    // The start line must name the port actually bound, not the 0 that was asked for.
    const quint16 port = shell.relay().port();
    QVERIFY2(shell.window().statusText().contains(
                 u"Listening for caller-ID records on UDP port %1."_s.arg(port)),
             qPrintable(shell.window().statusText()));

    QUdpSocket unit;
    unit.writeDatagram("^^<U>000042$01 I S 0000 G A1 01/01 12:00 PM 555-0100       JANE DOE\r\n",
                       QHostAddress::LocalHost, port);
    // The refusal comes back asynchronously, so this line waits; the checks after it can then use
    // one copy of the text.
    QTRY_VERIFY2(shell.window().statusText().contains(u"failed: Connection refused"_s),
                 qPrintable(shell.window().statusText()));
    const QString status = shell.window().statusText();
    // The record is shown without its leading part up to the "$", and the run of spaces before the
    // name has become a single one.
    QVERIFY(status.contains(u": 01 I S 0000 G A1 01/01 12:00 PM 555-0100 JANE DOE"_s));
    // The one record received is accounted for once: 0 forwarded + 1 failed + 0 not forwarded = 1.
    QVERIFY(status.contains(u"Since start: 1 received, 0 forwarded, 1 failed, 0 not forwarded."_s));
    // The failure in the warning colour; standard output keeps its line.
    const auto html = [&shell] {
        // The label's own text is examined here because it carries the colour as markup.
        return qobject_cast<QLabel*>(shell.window().findChild<QWidget*>(u"lbRelayStatus"_s))
            ->text();
    };
    QTRY_VERIFY(html().contains(u"color:"_s) && html().contains(u"Connection refused"_s));
    QVERIFY(started.console.lines().contains(u"Error posting to Cloud."_s));
}

// The two rows reach an empty URL by different ways, one for each source, so each must be named in
// its own message.
void TestApplication::recordsThatCannotBeForwardedAreSaid_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("line");
    // As after a look at the Custom URL tab: the custom URL is chosen and empty.
    QTest::newRow("empty custom URL")
        << QByteArray("[General]\nusing_supplied_url=false\nusing_deluxe_unit=true\n")
        << u"Records are not forwarded: the custom URL is empty."_s;
    QByteArray garbage;
    // A fixed formula gives the same bytes on each run: 11, 48, 85 and so on, and for i = 7 it
    // wraps, 270 % 256 = 14. As 37 is odd, none of the 57 values repeats.
    for (int i = 0; i < 57; ++i)
        garbage.append(char((i * 37 + 11) % 256));
    // As on a first start: the supplied URL is chosen and empty.
    QTest::newRow("garbage settings file")
        << garbage << u"Records are not forwarded: the supplied URL is empty."_s;
}

// Goes through the whole life of the warning: present at start, unchanged while records arrive,
// and gone as soon as the source in use has a usable URL.
void TestApplication::recordsThatCannotBeForwardedAreSaid()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, line);
    writeSettingsFile(settings);
    StartedShell started;
    ApplicationShell& shell = started.shell;
    const auto label = [&] {
        return qobject_cast<QLabel*>(shell.window().findChild<QWidget*>(u"lbRelayStatus"_s))
            ->text();
    };
    // Said at start, before any record, in the warning colour, and the title is marked.
    QVERIFY2(shell.window().statusText().contains(line), qPrintable(shell.window().statusText()));
    QTRY_VERIFY(label().contains(u"color:"_s));
    // Counts whole lines equal to the message, so a second printing would give 2.
    QCOMPARE(started.console.lines().count(line), 1);
    QCOMPARE(shell.window().windowTitle(), u"⚠ cidrelay"_s);

    // Each record is counted; the line is not said again while its reason stays.
    QUdpSocket unit;
    // Two different numbers, because a second record with the same text would be dropped as a
    // duplicate and the count would stay at 1.
    for (const QByteArray phone : {"555-0100", "555-0101"})
        unit.writeDatagram("^^<U>000042$01 I S 0000 G A1 01/01 12:00 PM " + phone +
                               "       JANE DOE\r\n",
                           QHostAddress::LocalHost, shell.relay().port());
    // Neither record was handed to a delivery, so both count as not forwarded and none as failed:
    // 0 + 0 + 2 = 2.
    QTRY_VERIFY2(shell.window().statusText().contains(
                     u"Since start: 2 received, 0 forwarded, 0 failed, 2 not forwarded."_s),
                 qPrintable(shell.window().statusText()));
    QVERIFY(shell.window().statusText().contains(line));
    QCOMPARE(started.console.lines().count(line), 1);
    QCOMPARE(shell.window().windowTitle(), u"⚠ cidrelay"_s);

    // A usable URL for the source in use: records are forwarded again, and the warning goes.
    if (widget<QRadioButton>(shell, Control::rbPastedUrl)->isChecked()) {
        // Setting the text is enough for the supplied URL, as the field itself is the template in
        // use.
        widget<QLineEdit>(shell, Control::tbSuppliedUrl)
            ->setText(u"http://127.0.0.1:9/in?l=%Line"_s);
    } else {
        // The custom URL needs more steps: the fields are only its ingredients, and the template
        // changes when the button generates it from them.
        widget<QLineEdit>(shell, Control::tbServer)->setText(u"http://127.0.0.1:9/in"_s);
        widget<QLineEdit>(shell, Control::tbLine)->setText(u"line"_s);
        widget<QPushButton>(shell, Control::btnGenerateUrl)->click();
    }
    // Checked without waiting, so the warning has to be taken back within the change itself, not
    // with the next record.
    QVERIFY2(!shell.window().statusText().contains(line), qPrintable(shell.window().statusText()));
    QCOMPARE(shell.window().windowTitle(), u"cidrelay"_s);
}

// The page alone is changed here, not the radio, so the path under test runs from the tab view
// through the controller to the source rule.
void TestApplication::aConfigurationThatCannotForwardIsSaidAtOnce()
{
    // A supplied URL that works, and no custom URL: a look at the Custom URL page chooses the
    // custom URL, and from that moment, with no record yet, the window says that none would
    // be forwarded.
    HttpRecorder service;
    writeSettingsFile("[General]\nusing_supplied_url=true\nsupplied_url=\"" +
                      service.baseUrl().toUtf8() + "/in?p=%Phone\"\n");
    StartedShell started;
    ApplicationShell& shell = started.shell;
    const QString line = u"Records are not forwarded: the custom URL is empty."_s;
    // Establishes that nothing is wrong at the start, so the warning further down can come from
    // the page change alone.
    QCOMPARE(shell.window().windowTitle(), u"cidrelay"_s);
    QVERIFY(!shell.window().statusText().contains(line));

    auto* tabs = widget<QTabWidget>(shell, Control::tabView);
    tabs->setCurrentIndex(1);
    QVERIFY(widget<QRadioButton>(shell, Control::rbCustomUrl)->isChecked());
    QVERIFY2(shell.window().statusText().contains(line), qPrintable(shell.window().statusText()));
    QCOMPARE(shell.window().windowTitle(), u"⚠ cidrelay"_s);
    // The tip has two lines, the state first and then the reason, and the reason is the same text
    // as in the status area.
    QVERIFY2(shell.tray().toolTip().startsWith(u"cidrelay: records are not forwarded\n"_s + line),
             qPrintable(shell.tray().toolTip()));

    // Back on the supplied URL, which works: the warning goes, and a call goes out.
    tabs->setCurrentIndex(0);
    QVERIFY2(!shell.window().statusText().contains(line), qPrintable(shell.window().statusText()));
    QCOMPARE(shell.window().windowTitle(), u"cidrelay"_s);
    QVERIFY(shell.tray().toolTip().startsWith(u"cidrelay: relaying"_s));
    // Sent after switching back, so the one request shows that the relay really uses the supplied
    // URL again, not just that the warning has gone.
    sendCall(shell, "555-0100");
    QTRY_COMPARE(service.requests().size(), 1);
}

// Covers the retry time from the file to the relay, from the window to the relay, and back into
// the file.
void TestApplication::retryTimeIsTheRelaysAndCallsNotDeliveredAreOffered()
{
    const quint16 deadPort = unusedTcpPort();
    writeSettingsFile("[General]\nusing_supplied_url=true\nretry_for_minutes=5\n"
                      "supplied_url=\"http://127.0.0.1:" +
                      QByteArray::number(deadPort) + "/in?p=%Phone\"\n");
    {
        // The inner scope takes the shell down before the file is read at the end.
        StartedShell started;
        ApplicationShell& shell = started.shell;
        // The same five minutes are asked for twice: the window's value shows that the setting was
        // loaded, the forwarder's that it was handed on.
        QCOMPARE(shell.window().retryForMinutes(), 5);
        QCOMPARE(shell.relay().forwarder().retries().retryFor(), std::chrono::minutes(5));
        // The user turns retries off: the next call is sent once, and fails.
        shell.window().retryForBox().setValue(0);
        // The change must reach the forwarder at once. With the five minutes still in force, the
        // failed call could be waiting for its next try when the wait below runs out.
        QVERIFY(!shell.relay().forwarder().retries().isOn());
        sendCall(shell, "555-0100");
        QTRY_VERIFY2(shell.window().statusText().contains(u" not delivered"_s),
                     qPrintable(shell.window().statusText()));
        QVERIFY(shell.window().resendButton().isVisible());
        QTimer::singleShot(0, &shell.window(), [&] { shell.window().close(); });
        QCOMPARE(runEventLoop(), 0);
    }
    QCOMPARE(storedText(u"retry_for_minutes"_s), u"0"_s);
}

// StartedShell aborts when start() fails, so getting past its construction already shows that a
// taken port does not stop the application from starting.
void TestApplication::statusAreaShowsAPortTakenElsewhere()
{
    // Declared before the shell, so it keeps the port until the shell is gone. DontShareAddress
    // makes the second bind fail instead of letting both sockets have the port.
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress));
    StartedShell started(other.localPort());
    ApplicationShell& shell = started.shell;
    QVERIFY2(shell.window().statusText().contains(
                 u"Not listening on UDP port %1:"_s.arg(other.localPort())),
             qPrintable(shell.window().statusText()));
}

// The two URLs fail at different stages: the first is turned down before anything is sent, the
// second gets as far as a delivery and fails there.
void TestApplication::testSendsThatCannotSendSaySo()
{
    StartedShell started;
    ApplicationShell& shell = started.shell;
    widget<QLineEdit>(shell, Control::tbSuppliedUrl)->setText(u"http://pos.example/in"_s);
    widget<QPushButton>(shell, Control::btnTestSuppliedURL)->click();
    // The label says what the user asked for; the status area what happened.
    QCOMPARE(widget<QLabel>(shell, Control::lbTestedSupplied)->text(), u"Sent to Supplied URL"_s);
    QVERIFY2(
        shell.window().statusText().contains(u"Test not sent: the supplied URL has no \"?\""_s),
        qPrintable(shell.window().statusText()));

    // A URL the client cannot use reaches the status area as the delivery's failure.
    widget<QLineEdit>(shell, Control::tbSuppliedUrl)->setText(u"127.0.0.1:8080/in?l=%Line"_s);
    widget<QPushButton>(shell, Control::btnTestSuppliedURL)->click();
    // The second URL contains a "?", so it passes the earlier check, and the old message must be
    // gone when the click returns. The failure itself arrives later and is waited for.
    QVERIFY(!shell.window().statusText().contains(u"Test not sent"_s));
    QTRY_VERIFY2(shell.window().statusText().contains(u"Last delivery"_s) &&
                     shell.window().statusText().contains(u"failed"_s),
                 qPrintable(shell.window().statusText()));
}

// The recorder is reached over plain HTTP, so switching authentication on is what should bring the
// warning, and switching it off what should remove it.
void TestApplication::credentialsOverPlainHttpAreWarnedOf()
{
    HttpRecorder service;
    StartedShell started;
    ApplicationShell& shell = started.shell;
    widget<QCheckBox>(shell, Control::ckbUseAuth)->setChecked(true);
    widget<QLineEdit>(shell, Control::tbSuppliedUrl)->setText(service.baseUrl() + u"/in?l=%Line"_s);
    widget<QPushButton>(shell, Control::btnTestSuppliedURL)->click();
    QVERIFY2(shell.window().statusText().contains(
                 u"The user name and password go to 127.0.0.1 unencrypted"_s),
             qPrintable(shell.window().statusText()));
    // The request still goes as it always did.
    QTRY_COMPARE(service.requests().size(), 1);
    // The warning only informs: the credentials are still sent with the request.
    QVERIFY(service.requests().first().hasHeader("Authorization"));

    widget<QCheckBox>(shell, Control::ckbUseAuth)->setChecked(false);
    widget<QPushButton>(shell, Control::btnTestSuppliedURL)->click();
    QVERIFY(!shell.window().statusText().contains(u"unencrypted"_s));
}

// Uses text far longer than the label can show on one line and checks that the layout does not
// pass its length on to the window.
void TestApplication::longUrlNeverWidensTheWindow()
{
    StartedShell started;
    ApplicationShell& shell = started.shell;
    // It opens on a screen of 1024 x 768.
    QVERIFY(shell.window().width() <= 1024 && shell.window().height() <= 768);
    // With the supplied URL in use the generate button is disabled, and click() on a disabled
    // button does nothing, so the custom source is chosen first.
    widget<QRadioButton>(shell, Control::rbCustomUrl)->click();
    // The server part alone has 19 + 600 = 619 characters, so the generated URL exceeds 600
    // whatever the parameters add.
    widget<QLineEdit>(shell, Control::tbServer)
        ->setText(u"http://pos.example/"_s + QString(600, u's'));
    for (const ForwardingField& field : forwardingFields)
        widget<QLineEdit>(shell, field.parameterField)->setText(u"parameter_name"_s);
    widget<QPushButton>(shell, Control::btnGenerateUrl)->click();
    auto* generated = widget<QLabel>(shell, Control::lbGeneratedUrl);
    QVERIFY(generated->text().size() > 600);
    // The smallest size the layout allows is measured, not the present one: a label that demanded
    // its full width would show up here even if the window had not grown yet.
    const QSize minimum = shell.window().minimumSizeHint();
    QVERIFY2(minimum.width() <= 1024 && minimum.height() <= 768,
             qPrintable(u"%1 x %2"_s.arg(minimum.width()).arg(minimum.height())));
    // The whole URL stays at hand: in the tip, and selectable.
    QCOMPARE(generated->toolTip(), generated->text());
    QVERIFY(generated->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// init has removed the settings file, so the application name in the combo box is the default, and
// the customer-number controls must be hidden without any change by the user.
void TestApplication::firstStartHidesTheCustomerNumber()
{
    StartedShell started;
    ApplicationShell& shell = started.shell;
    QCOMPARE(widget<QComboBox>(shell, Control::cbApp)->currentText(), u"App not listed"_s);
    for (const Control control : customerNumberControls)
        QVERIFY2(widget<QWidget>(shell, control)->isHidden(), qPrintable(controlName(control)));
}

// Runs the application twice: the first run stores where the window was, the second has to open
// there.
void TestApplication::placeAndSizeAreRemembered()
{
    QRect place;
    {
        StartedShell started;
        ApplicationShell& shell = started.shell;
        // A first start fits the screen.
        const QRect screen = shell.window().screen()->availableGeometry();
        QVERIFY(screen.contains(shell.window().geometry()));
        // The place lies away from the screen's corner and has a size of its own, so a second
        // start that fell back to a default would be noticed.
        shell.window().setGeometry(40, 30, 700, 500);
        place = shell.window().geometry();
        QTimer::singleShot(0, &shell.window(), [&] { shell.window().close(); });
        QCOMPARE(runEventLoop(), 0);
    }
    // The order is x, y, width, height, kept as one string. As a list of four values, storedText
    // would have returned an empty text.
    QCOMPARE(storedText(u"window_geometry"_s), u"40,30,700,500"_s);
    StartedShell started;
    ApplicationShell& shell = started.shell;
    QCOMPARE(shell.window().geometry(), place);
}

void TestApplication::placeOffTheScreensIsIgnored_data()
{
    QTest::addColumn<QByteArray>("stored");
    // The inner quotes are part of the file: without them QSettings would split the value at its
    // commas into a list. Here the size would fit, but x = 5000 lies outside the screen.
    QTest::newRow("beyond the screen") << QByteArray("\"5000,40,700,500\"");
    // The reverse case: the corner is acceptable and the size is not.
    QTest::newRow("larger than the screen") << QByteArray("\"0,0,9000,7000\"");
    QTest::newRow("not a place") << QByteArray("\"wide and tall\"");
    QTest::newRow("empty") << QByteArray("\"\"");
}

void TestApplication::placeOffTheScreensIsIgnored()
{
    QFETCH(QByteArray, stored);
    writeSettingsFile("[General]\nusing_supplied_url=true\nwindow_geometry=" + stored + "\n");
    StartedShell started;
    ApplicationShell& shell = started.shell;
    const QRect screen = shell.window().screen()->availableGeometry();
    // One condition covers all rows, since whichever way the stored value is unusable, the window
    // must end up wholly on the screen.
    QVERIFY2(screen.contains(shell.window().geometry()),
             qPrintable(u"%1 x %2"_s.arg(shell.window().width()).arg(shell.window().height())));
    // Containment alone would also accept a window shrunk to almost nothing, so the width is held
    // against the layout's minimum.
    QVERIFY(shell.window().width() >= shell.window().minimumSizeHint().width());
}

// Answers the question first with Cancel and then with Delete, and looks at both the stored calls
// and the lines shown after each.
void TestApplication::clearLogAsksFirst()
{
    StartedShell started;
    ApplicationShell& shell = started.shell;
    // The call log of the earlier tests stays.
    const int calls = shell.controller().loggedCallCount() + 3;
    // The numbers differ so that none of the three is dropped as a duplicate; with 4 calls already
    // in the log, for example, the test waits for 7.
    for (const char* number : {"555-0101", "555-0102", "555-0103"})
        sendCall(shell, number);
    QTRY_COMPARE(shell.controller().loggedCallCount(), calls);
    auto* clear = shell.window().findChild<QPushButton*>(u"btnClearLog"_s);
    auto* log = widget<QListView>(shell, Control::stv_log);

    QString text;
    QString defaultButton;
    // Has to come before the click: the click does not return until the box is closed, so the
    // answer must already be queued. The text and the default button are read from the box into
    // the last two arguments.
    answerNextMessageBox(&shell.window(), u"Cancel"_s, text, defaultButton);
    clear->click();
    // The number in the question is the total in the log, including calls left by earlier tests.
    QCOMPARE(text, u"Delete all %1 calls from the call log? This cannot be undone."_s.arg(calls));
    QCOMPARE(defaultButton, u"Cancel"_s);
    QCOMPARE(shell.controller().loggedCallCount(), calls);
    QVERIFY(shownLines(log).join(u'\n').contains(u"555-0103"_s));

    answerNextMessageBox(&shell.window(), u"Delete"_s, text, defaultButton);
    clear->click();
    // Compared without waiting, so the log must be empty by the time the click returns.
    QCOMPARE(shell.controller().loggedCallCount(), 0);
    QCOMPARE(shownLines(log), QStringList());
    QTRY_VERIFY(started.console.lines().contains(u"Log cleared."_s));
}

void TestApplication::radioPairsMoveWithArrowKeys()
{
    StartedShell started;
    ApplicationShell& shell = started.shell;
    auto* supplied = widget<QRadioButton>(shell, Control::rbPastedUrl);
    auto* custom = widget<QRadioButton>(shell, Control::rbCustomUrl);
    auto* basic = widget<QRadioButton>(shell, Control::rbBasicUnit);
    auto* deluxe = widget<QRadioButton>(shell, Control::rbDeluxeUnit);
    // Arrow keys move between radios of one button group, so both radios of a pair must share a
    // group, and it must not be null.
    QVERIFY(supplied->group() && supplied->group() == custom->group());
    QVERIFY(basic->group() && basic->group() == deluxe->group());
    // This radio must stay outside the groups: in an exclusive group, a click could not turn a
    // checked button off again.
    QVERIFY(!widget<QRadioButton>(shell, Control::rbIgnoreChannelExceeds)->group());

    shell.window().activateWindow();
    // A widget has the keyboard focus only in an active window, so without this wait the focus
    // checks below could fail for reasons outside the code under test.
    QVERIFY(QTest::qWaitForWindowActive(&shell.window()));
    QVERIFY(supplied->isChecked());
    supplied->setFocus();
    QTest::keyClick(supplied, Qt::Key_Right);
    // The arrow selects the other radio of the pair, and its action runs as for a click.
    QVERIFY(custom->hasFocus());
    QVERIFY(custom->isChecked() && !supplied->isChecked());
    // The page has followed the key press, so the radio's action ran and not just its checked
    // state changed.
    QCOMPARE(widget<QTabWidget>(shell, Control::tabView)->currentIndex(), 1);
    QTest::keyClick(custom, Qt::Key_Left);
    QVERIFY(supplied->isChecked() && !custom->isChecked());
    QCOMPARE(widget<QTabWidget>(shell, Control::tabView)->currentIndex(), 0);

    // The step back to the supplied URL left page 0 in front. The custom page is brought forward
    // again before a unit radio is given the focus.
    widget<QTabWidget>(shell, Control::tabView)->setCurrentIndex(1);
    QVERIFY(deluxe->isChecked());
    deluxe->setFocus();
    QTest::keyClick(deluxe, Qt::Key_Left);
    QVERIFY(basic->isChecked() && !deluxe->isChecked());
    // The field is disabled by the basic-unit rule, which shows that the arrow key reached
    // applyUnitType too.
    QVERIFY(!widget<QLineEdit>(shell, Control::tbIO)->isEnabled());

    // The toggle stays a toggle.
    auto* ignore = widget<QRadioButton>(shell, Control::rbIgnoreChannelExceeds);
    QVERIFY(!ignore->isChecked());
    // Two clicks, on and then off. The second is the telling one, since an ordinary radio would
    // stay on.
    ignore->click();
    QVERIFY(ignore->isChecked());
    ignore->click();
    QVERIFY(!ignore->isChecked());
}

void TestApplication::keepsRelayingWhenClosedIfAsked()
{
    HttpRecorder service;
    writeSettingsFile("[General]\nusing_supplied_url=true\nkeep_running_in_tray=true\n"
                      "supplied_url=\"" +
                      service.baseUrl().toUtf8() + "/in?phone=%Phone\"\n");
    StartedShell started;
    ApplicationShell& shell = started.shell;
    QVERIFY(shell.window().keepsRunningWhenClosed());
    const int calls = shell.controller().loggedCallCount() + 1;
    int exitCode = -1;
    // A check that fails in here leaves the lambda but not the test. The quit at its end would
    // then be skipped, and the loop would end through the watchdog with 99, which the comparison
    // below reports.
    QTimer::singleShot(0, &shell.window(), [&] {
        // No system tray here: the window is minimised, not gone from the screen.
        QVERIFY(shell.window().close() == false);
        QVERIFY(shell.window().isVisible());
        QVERIFY(shell.window().isMinimized());
        // Still relaying: the record is stored and forwarded.
        sendCall(shell, "555-0199");
        // Waits inside the running loop by processing events, so the window can stay minimised
        // while the relay works.
        QTRY_COMPARE(service.requests().size(), 1);
        QTRY_COMPARE(shell.controller().loggedCallCount(), calls);
        // Quit from the tray ends it as usual.
        shell.tray().quitAction().trigger();
    });
    exitCode = runEventLoop();
    QCOMPARE(exitCode, 0);
    // The message names the way to quit, as closing no longer does so.
    QVERIFY(started.console.lines().contains(
        u"The window is minimised; cidrelay keeps relaying (Ctrl+Q in the window quits)."_s));
    QVERIFY(service.requests().first().target.contains("555-0199"));
    shell.finish();
    QCOMPARE(storedText(u"keep_running_in_tray"_s), u"true"_s);
    QCOMPARE(storedText(u"supplied_url"_s), service.baseUrl() + u"/in?phone=%Phone"_s);
}

// The first column is the caption of the button to press, the second whether the application is
// expected to go on afterwards.
void TestApplication::firstCloseAsksOnceWhetherToKeepRelaying_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("keepRelaying");
    QTest::newRow("keep relaying") << u"Keep relaying"_s << true;
    QTest::newRow("quit") << u"Quit"_s << false;
}

// The first shell gets the question and the answer; a second one, started from the saved settings,
// must act on that answer without asking.
void TestApplication::firstCloseAsksOnceWhetherToKeepRelaying()
{
    QFETCH(QString, answer);
    QFETCH(bool, keepRelaying);
    HttpRecorder service;
    writeSettingsFile("[General]\nusing_supplied_url=true\nsupplied_url=\"" +
                      service.baseUrl().toUtf8() + "/in?phone=%Phone\"\n");
    {
        // The tray is declared present so that the question comes up whatever desktop the test
        // runs on.
        StartedShell started(0, SystemTray::Present);
        ApplicationShell& shell = started.shell;
        QVERIFY(!shell.window().keepsRunningWhenClosed());
        QString question;
        QString defaultButton;
        bool gone = false;
        QTimer::singleShot(0, &shell.window(), [&] {
            // Queued before close(), which does not return until the question has been answered.
            answerNextMessageBox(&shell.window(), answer, question, defaultButton);
            shell.window().close();
            gone = !shell.window().isVisible();
            // After "Quit" the loop ends by itself. After "Keep relaying" it would run on, so the
            // tray's Quit has to end it.
            if (keepRelaying) {
                // Relaying with the window in the tray, until Quit from there.
                sendCall(shell, "555-0177");
                QTRY_COMPARE(service.requests().size(), 1);
                shell.tray().quitAction().trigger();
            }
        });
        QCOMPARE(runEventLoop(), 0);
        QCOMPARE(question, u"Keep relaying caller ID with the window closed?"_s);
        QCOMPARE(defaultButton, u"Keep relaying"_s);
        // Holds for both answers: the window leaves the screen whether it goes to the tray or the
        // application ends.
        QVERIFY(gone);
        QCOMPARE(shell.window().keepsRunningWhenClosed(), keepRelaying);
    }
    // Two separate settings: that the question was answered, which is true in both rows, and what
    // the answer was.
    QCOMPARE(storedText(u"keep_running_asked"_s), u"true"_s);
    QCOMPARE(storedText(u"keep_running_in_tray"_s), keepRelaying ? u"true"_s : u"false"_s);

    // Remembered: the next close asks nothing and does as answered.
    StartedShell started(0, SystemTray::Present);
    ApplicationShell& shell = started.shell;
    bool asked = false;
    QTimer::singleShot(0, &shell.window(), [&] {
        refuseNextMessageBox(&shell.window(), asked);
        shell.window().close();
        // With "Keep relaying" remembered, the window hides and the tray ends the loop. With
        // "Quit" remembered, the close ends it and nothing is left to do. A window still visible
        // means that the close was held up, and 5 makes the comparison below fail.
        if (keepRelaying && !shell.window().isVisible())
            shell.tray().quitAction().trigger();
        else if (shell.window().isVisible())
            QCoreApplication::exit(5);
    });
    QCOMPARE(runEventLoop(), 0);
    QVERIFY(!asked);
    QCOMPARE(storedText(u"keep_running_asked"_s), u"true"_s);
}

void TestApplication::firstCloseCanBeCalledOff()
{
    StartedShell started(0, SystemTray::Present);
    ApplicationShell& shell = started.shell;
    // Twice, because a cancelled question must not count as answered: the second close has to
    // bring it up again.
    for (int close = 1; close <= 2; ++close) {
        QString question;
        QString defaultButton;
        answerNextMessageBox(&shell.window(), u"Cancel"_s, question, defaultButton);
        QVERIFY(!shell.window().close());
        // Asked each time until answered; the window stays as it was.
        QCOMPARE(question, u"Keep relaying caller ID with the window closed?"_s);
        QVERIFY(shell.window().isVisible() && !shell.window().isMinimized());
        QVERIFY(!shell.window().keepsRunningWhenClosed());
    }
    // Ctrl+Q ends it without a question; nothing was answered.
    shell.window().activateWindow();
    // The shortcut is sent as a key press to the window, which has to be active for it to work.
    QVERIFY(QTest::qWaitForWindowActive(&shell.window()));
    bool asked = false;
    QTimer::singleShot(0, &shell.window(), [&] {
        refuseNextMessageBox(&shell.window(), asked);
        QTest::keyClick(&shell.window(), Qt::Key_Q, Qt::ControlModifier);
    });
    QCOMPARE(runEventLoop(), 0);
    QVERIFY(!asked);
    // Empty because the key is missing: neither the two cancelled closes nor the shortcut may
    // record an answer. The next line shows that the settings were saved all the same.
    QCOMPARE(storedText(u"keep_running_asked"_s), QString());
    QCOMPARE(storedText(u"using_supplied_url"_s), u"true"_s);
}

// With this setting a close would only put the window away, so an end of the loop has to come from
// the shortcut.
void TestApplication::ctrlQQuitsThoughClosingKeepsRelaying()
{
    writeSettingsFile("[General]\nusing_supplied_url=true\nkeep_running_in_tray=true\n");
    StartedShell started;
    ApplicationShell& shell = started.shell;
    auto* url = widget<QLineEdit>(shell, Control::tbSuppliedUrl);
    url->setText(u"http://typed.example/in?p=%Phone"_s);
    shell.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&shell.window()));
    // The focus is in a text field on purpose: the field must not swallow the key combination.
    url->setFocus();
    QTimer::singleShot(0, &shell.window(),
                       [url] { QTest::keyClick(url, Qt::Key_Q, Qt::ControlModifier); });
    QCOMPARE(runEventLoop(), 0);
    QVERIFY(!shell.window().isVisible());
    // The typed URL was never saved explicitly, so finding it shows that quitting by the shortcut
    // saves like the other endings.
    QCOMPARE(storedText(u"supplied_url"_s), u"http://typed.example/in?p=%Phone"_s);
    QCOMPARE(storedText(u"keep_running_in_tray"_s), u"true"_s);
}

// Combines what a close would do (keep relaying, go to the tray, ask) with two endings that do not
// come from the window.
void TestApplication::quitEndsWhateverClosingDoes_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<SystemTray>("tray");
    QTest::addColumn<Ending>("ending");
    const QByteArray keepRelaying(
        "[General]\nusing_supplied_url=true\nkeep_running_in_tray=true\n");
    const QByteArray notAsked("[General]\nusing_supplied_url=true\n");
    // In Qt 6, quit() first asks the windows to close, and a window that refuses calls the quit
    // off. A window set to keep relaying refuses ordinary closes, so it has to tell the two apart.
    const Ending quit = [](ApplicationShell&) { QApplication::quit(); };
    const Ending sigterm = [](ApplicationShell&) { ::raise(SIGTERM); };
    QTest::newRow("quit, closing keeps relaying") << keepRelaying << SystemTray::Absent << quit;
    QTest::newRow("SIGTERM, closing keeps relaying")
        << keepRelaying << SystemTray::Absent << sigterm;
    QTest::newRow("SIGTERM, closing keeps relaying to the tray")
        << keepRelaying << SystemTray::Present << sigterm;
    QTest::newRow("SIGTERM, closing would ask") << notAsked << SystemTray::Present << sigterm;
}

void TestApplication::quitEndsWhateverClosingDoes()
{
    QFETCH(QByteArray, settings);
    QFETCH(SystemTray, tray);
    QFETCH(Ending, ending);
    writeSettingsFile(settings);
    StartedShell started(0, tray);
    ApplicationShell& shell = started.shell;
    bool asked = false;
    QTimer::singleShot(0, &shell.window(), [&] {
        // Queued ahead of the ending. Should a box open after all, it is turned down and noted, so
        // the test fails on `asked` instead of hanging on the box.
        refuseNextMessageBox(&shell.window(), asked);
        ending(shell);
    });
    // Not kept from ending by a window that would rather hide or ask.
    QCOMPARE(runEventLoop(), 0);
    QVERIFY(!asked);
    // The window must not announce that it keeps relaying when the application is in fact ending.
    QVERIFY(!started.console.lines().join(u'\n').contains(u"keeps relaying"_s));
    // No question was shown in any row, so no answer may be stored.
    QCOMPARE(storedText(u"keep_running_asked"_s), QString());
}

// Follows one password through the two occasions that save it, leaving the field and a pause in
// typing, and then checks that the close has nothing left to write.
void TestApplication::editedPasswordIsSavedAtOnce()
{
    auto store = std::make_unique<GatedPasswordStore>();
    // The reference is taken before the pointer is moved away. Moving a unique_ptr leaves the
    // object where it is, so the reference stays good while the new owner keeps it.
    GatedPasswordStore& passwords = *store;
    ConsoleCapture console;
    ApplicationShell shell(withPasswords(std::move(store)));
    QVERIFY(shell.start());
    auto* field = widget<QLineEdit>(shell, Control::tbPassword);

    // The gate is closed before the typing, so the write cannot finish before the test has looked
    // at the state in between.
    passwords.hold();
    QTest::keyClicks(field, u"s3cret"_s);
    // Emits the signal by name, which stands for leaving the field without depending on the
    // window's focus.
    QMetaObject::invokeMethod(field, "editingFinished"); // the user leaves the field
    // One write has begun and is now held at the gate.
    QTRY_COMPARE(passwords.started(), 1);
    // The store takes its time, and the window goes on meanwhile.
    bool windowGoesOn = false;
    // The timer can fire only if the event loop still turns. Were the write made on the main
    // thread, that thread would be waiting at the gate and could not run it.
    QTimer::singleShot(0, &shell.window(), [&windowGoesOn] { windowGoesOn = true; });
    QTRY_VERIFY(windowGoesOn);
    // While the write is held, the window must not claim that it has succeeded.
    QVERIFY(!shell.window().statusText().contains(u"Password saved"_s));
    passwords.release();
    QTRY_VERIFY2(shell.window().statusText().contains(u"Password saved in the credential store"_s),
                 qPrintable(shell.window().statusText()));
    QCOMPARE(passwords.writes(), QStringList{u"s3cret"_s});

    // A pause in typing saves as well.
    QTest::keyClicks(field, u"2"_s);
    // Nothing tells the application that typing has stopped, so it waits for a pause. The limit of
    // ten seconds leaves room for that pause on a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(passwords.writes().size(), 2, 10000);
    QCOMPARE(passwords.writes().last(), u"s3cret2"_s);

    // Closing writes what is not saved yet, which is nothing; the settings file as ever.
    QTimer::singleShot(0, &shell.window(), [&] { shell.window().close(); });
    QCOMPARE(runEventLoop(), 0);
    // Still two: the store already holds the password in the field, so the close does not write it
    // a third time.
    QCOMPARE(passwords.writes().size(), 2);
    QCOMPARE(storedText(u"using_supplied_url"_s), u"true"_s);
}

// A failed write must be reported and must not be mistaken for a saved password, or the close
// would leave it out.
void TestApplication::passwordNotSavedIsWrittenAtClose()
{
    auto store = std::make_unique<GatedPasswordStore>();
    GatedPasswordStore& passwords = *store;
    ConsoleCapture console;
    ApplicationShell shell(withPasswords(std::move(store)));
    QVERIFY(shell.start());
    auto* field = widget<QLineEdit>(shell, Control::tbPassword);

    passwords.failWith(u"The keyring is locked."_s);
    QTest::keyClicks(field, u"s3cret"_s);
    QMetaObject::invokeMethod(field, "editingFinished");
    QTRY_VERIFY2(shell.window().statusText().contains(
                     u"The password could not be saved in the credential store at"_s),
                 qPrintable(shell.window().statusText()));
    QVERIFY(shell.window().statusText().contains(u"The keyring is locked."_s));
    QVERIFY(console.lines().contains(
        u"Credential store not reachable (The keyring is locked.): the password was not saved."_s));
    // The failing store recorded nothing, so the single entry expected at the end can come from
    // the close alone.
    QCOMPARE(passwords.writes(), QStringList());

    // The store works again from here on, but the field is not edited any more, so the close has
    // to try by itself.
    passwords.failWith({});
    QTimer::singleShot(0, &shell.window(), [&] { shell.window().close(); });
    QCOMPARE(runEventLoop(), 0);
    QCOMPARE(passwords.writes(), QStringList{u"s3cret"_s});
}

// Keeps the two ways of saving apart: the settings file is written after a short gathering time,
// the password goes to its store on its own, and neither waits for the other.
void TestApplication::changesAreSavedWholeWithinASecond()
{
    auto store = std::make_unique<GatedPasswordStore>();
    GatedPasswordStore& passwords = *store;
    ConsoleCapture console;
    ApplicationShell shell(withPasswords(std::move(store)));
    QVERIFY(shell.start());
    SettingsAutosave& autosave = shell.settingsAutosave();
    // A first start writes nothing by itself.
    QVERIFY(!autosave.isWaiting());

    // The credential store hangs: the password waits for it, the settings file does not.
    passwords.hold();
    // A failing check returns from the test at once. Without the guard, the held write would then
    // stay blocked while the shell is taken down. The release further down makes this one a
    // harmless repeat.
    const auto releaseAtTheEnd = qScopeGuard([&] { passwords.release(); });
    QTest::keyClicks(widget<QLineEdit>(shell, Control::tbPassword), u"s3cret"_s);
    QMetaObject::invokeMethod(widget<QLineEdit>(shell, Control::tbPassword), "editingFinished");
    QTRY_COMPARE(passwords.started(), 1);
    // An edit of the password alone does not schedule a write of the settings file.
    QVERIFY(!autosave.isWaiting());

    const QString url = u"http://pos.example/in?p=%Phone"_s;
    QTest::keyClicks(widget<QLineEdit>(shell, Control::tbSuppliedUrl), url);
    QVERIFY(autosave.isWaiting());
    // Kept to compare with later: the remaining time may shrink with further changes but must not
    // start afresh.
    const std::chrono::milliseconds firstLeft = autosave.timeLeft();
    QVERIFY(firstLeft <= SettingsAutosave::gatherTime);
    // Later changes go into the same write, which waits no longer for them. (The deluxe unit
    // turns the source to the custom URL.)
    widget<QRadioButton>(shell, Control::rbDeluxeUnit)->click();
    shell.window().setKeepsRunningWhenClosed(true);
    shell.window().retryForBox().setValue(5);
    QVERIFY(autosave.timeLeft() <= firstLeft);
    // init removed the file and the gathering time is not over, so its absence shows that nothing
    // has been written early.
    QVERIFY(!QFile::exists(settingsPath()));

    QTRY_VERIFY(QFile::exists(settingsPath()));
    QVERIFY(!autosave.isWaiting());
    const QSettings saved(settingsPath(), QSettings::IniFormat);
    // The file must be complete after any change, not hold just the changed values. The secret is
    // left out of the check because it must not be in the file at all.
    for (const SettingKey& setting : settingKeys) {
        if (setting.type != SettingType::Secret)
            QVERIFY2(saved.contains(setting.key.toString()), qPrintable(setting.key.toString()));
    }
    QCOMPARE(saved.value(u"supplied_url"_s).toString(), url);
    // The test never chose the custom URL itself; the click on the deluxe unit did, through
    // applyUnitType.
    QCOMPARE(saved.value(u"using_supplied_url"_s).toString(), u"false"_s);
    QCOMPARE(saved.value(u"using_deluxe_unit"_s).toString(), u"true"_s);
    QCOMPARE(saved.value(u"keep_running_in_tray"_s).toString(), u"true"_s);
    QCOMPARE(saved.value(u"retry_for_minutes"_s).toString(), u"5"_s);
    QVERIFY(saved.contains(u"window_geometry"_s));
    // Searches the raw content, so the password would be found under whatever key it had been
    // written. The next line checks the expected key.
    QVERIFY(!settingsFileContent().contains("s3cret"));
    QVERIFY(!saved.contains(u"password"_s));

    // A URL generated from fields already saved changes nothing but its label: saved too.
    widget<QLineEdit>(shell, Control::tbServer)->setText(u"http://built.example/cid"_s);
    widget<QLineEdit>(shell, Control::tbLine)->setText(u"line"_s);
    // Waits until the edits of the fields are saved, so that the write after the button click is
    // due to the generated URL alone.
    QTRY_COMPARE(storedText(u"server"_s), u"http://built.example/cid"_s);
    QVERIFY(!autosave.isWaiting());
    widget<QPushButton>(shell, Control::btnGenerateUrl)->click();
    QVERIFY(autosave.isWaiting());
    QTRY_COMPARE(storedText(u"generated_url"_s), u"http://built.example/cid?line=%Line"_s);

    // The close saves as ever, the password into the store alone.
    passwords.release();
    QTRY_COMPARE(passwords.writes(), QStringList{u"s3cret"_s});
    widget<QLineEdit>(shell, Control::tbServer)->setText(u"http://typed.example/"_s);
    // The edit is still waiting when the close comes, which is the case under test: the close must
    // save it without letting the gathering time run out.
    QVERIFY(autosave.isWaiting());
    shell.window().setKeepsRunningWhenClosed(false);
    QTimer::singleShot(0, &shell.window(), [&] { shell.window().close(); });
    QCOMPARE(runEventLoop(), 0);
    // The close has taken care of the waiting write, so none may remain scheduled.
    QVERIFY(!autosave.isWaiting());
    QCOMPARE(storedText(u"server"_s), u"http://typed.example/"_s);
    QVERIFY(!settingsFileContent().contains("s3cret"));
    // Still one entry: the password was stored after the release, and the close does not repeat
    // it.
    QCOMPARE(passwords.writes(), QStringList{u"s3cret"_s});
}

// Sends records in quick succession, so that answers to earlier ones arrive while later ones are
// being handled, and then checks the order of the printed lines.
void TestApplication::eachAnswerComesAfterItsRecordIsLogged()
{
    HttpRecorder service;
    // The recorder's answers can then be matched to their requests, which is what the numbered
    // answers collected below rely on.
    service.setEchoTarget();
    writeSettingsFile("[General]\nusing_supplied_url=true\nusing_deluxe_unit=true\n"
                      "supplied_url=\"" +
                      service.baseUrl().toUtf8() + "/in?p=%Phone\"\n");
    StartedShell started;
    constexpr int records = 20;
    QStringList answers;
    QUdpSocket unit;
    for (int record = 0; record < records; ++record) {
        unit.writeDatagram(numberedCallRecord(record), QHostAddress::LocalHost,
                           started.shell.relay().port());
        answers.append(answerToNumberedCall(record));
    }
    // Waits for the complete set of answers, in whatever order they come; the order is judged
    // afterwards on one copy of the output.
    QTRY_VERIFY(std::ranges::all_of(
        answers, [&](const QString& answer) { return started.console.lines().contains(answer); }));
    QCOMPARE(service.requests().size(), records);
    const QStringList printed = started.console.lines();
    // Exactly one inserted line for each of the 20 records: a lost one or a doubled one would both
    // change the count.
    QCOMPARE(printed.count(u"Inserted to log."_s), records);
    // Collects the answers printed ahead of the line that says their record was stored. An empty
    // list means that the order held for all of them, and otherwise the failure message lists
    // them.
    const QStringList faults = answersBeforeTheirRows(printed, answers);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
}

// The test class is defined in a source file, not a header, so its meta-object code has to be
// included after it.
CIDRELAY_WIDGETS_TEST_MAIN(TestApplication)
#include "tst_application.moc"
