// SPDX-License-Identifier: MIT
// The settings binding: saving the controls into the settings file and loading them back.
#include "common/console.h"
#include "intake/allowedsenders.h"
#include "recordingpasswordstore.h"
#include "recordingtoolkit.h"
#include "settings/settingsbinding.h"
#include "settings/settingsstore.h"
#include "settingsfile.h"
#include "testenvironment.h"
#include "window/settingkeys.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The text controls that are saved, with the key each is saved under.
const QList<std::pair<Control, QString>> textSettings = {
    {Control::tbSuppliedUrl, u"supplied_url"_s},
    {Control::tbServer, u"server"_s},
    {Control::cbApp, u"app"_s},
    {Control::tbCustNumber, u"cust_num"_s},
    {Control::tbUnitNumber, u"param_unit_number"_s},
    {Control::tbLine, u"param_line"_s},
    {Control::tbDateTime, u"param_time"_s},
    {Control::tbNumber, u"param_phone"_s},
    {Control::tbName, u"param_name"_s},
    {Control::tbIO, u"param_io"_s},
    {Control::tbSE, u"param_se"_s},
    {Control::tbStatus, u"param_status"_s},
    {Control::tbDuration, u"param_duration"_s},
    {Control::tbRings, u"param_ring_number"_s},
    {Control::tbRingType, u"param_ring_type"_s},
    {Control::tbUserName, u"username"_s},
    {Control::lbGeneratedUrl, u"generated_url"_s}};

// Sorted by character code, because the test that uses it sorts the keys found in the file and
// compares the two lists element by element. It holds the 17 keys of textSettings and three
// booleans, 20 in all. A new saved setting has to be added at its sorted place here, and a text
// one in textSettings too.
const QStringList allKeys = {u"app"_s,
                             u"cust_num"_s,
                             u"generated_url"_s,
                             u"param_duration"_s,
                             u"param_io"_s,
                             u"param_line"_s,
                             u"param_name"_s,
                             u"param_phone"_s,
                             u"param_ring_number"_s,
                             u"param_ring_type"_s,
                             u"param_se"_s,
                             u"param_status"_s,
                             u"param_time"_s,
                             u"param_unit_number"_s,
                             u"server"_s,
                             u"supplied_url"_s,
                             u"username"_s,
                             u"using_auth"_s,
                             u"using_deluxe_unit"_s,
                             u"using_supplied_url"_s};

// Handed to each binding as the bound on its wait for the password store. The "1 s" in the
// messages expected further down does not come from this constant: the test there sets that text
// itself.
constexpr std::chrono::seconds answerTimeout{1};

// Loads the settings into the controls of `toolkit`, as start-up does.
bool load(RecordingToolkit& toolkit, const PasswordStore& passwords = RecordingPasswordStore())
{
    // Each call opens its own SettingsStore, so a load that follows a save gets its values by way
    // of the file and not from an object left over from the save. A password store made by the
    // default argument lives until the caller's full expression ends, so the pointer to it stays
    // valid for the whole load.
    SettingsStore store;
    return SettingsBinding(toolkit, store, &passwords, answerTimeout).load();
}

// Saves the controls of `toolkit`, as the window's close does.
void save(RecordingToolkit& toolkit, const PasswordStore& passwords = RecordingPasswordStore())
{
    // The store is destroyed when this function returns, so it is gone before a test looks at the
    // file.
    SettingsStore store;
    SettingsBinding(toolkit, store, &passwords, answerTimeout).save();
}

} // namespace

// Qt Test runs each private slot as a test, calling init before each one and before each row that
// a slot ending in _data supplies. Most tests either save a toolkit and load the file into
// controls with other values, or write the file by hand and check what a load makes of it. The
// real settings file path is shared by all tests, so they depend on init to start without
// leftovers.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void roundTrip_data();
    void roundTrip();
    void savedFileHoldsTheTwentyKeysAndBooleans();
    void emptyDomainLoadsNothing();
    void storedFalseCountsAsPresent();
    void absentKeysLoadTheirDefaults();
    void appChoiceDecidesCustomerNumberControls_data();
    void appChoiceDecidesCustomerNumberControls();
    void emptiedFieldLoadsEmpty();
    void handWrittenFileLoads();
    void failedWriteSaysSo();
    void passwordGoesToThePasswordStoreOnly();
    void unreachablePasswordStoreSaysSo();
    void settingsWithoutControlReadAsWritten_data();
    void settingsWithoutControlReadAsWritten();
    void windowSaveLeavesSettingsWithoutControl();
};

void TestSettingsStore::init()
{
    // The result is ignored because there is often no file yet. This removes files only, so a test
    // that puts a folder at this path has to remove it itself.
    QFile::remove(settingsPath());
}

void TestSettingsStore::roundTrip_data()
{
    // The columns are filled by position: each row below gives its text first, then the supplied,
    // deluxe and auth states.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("supplied");
    QTest::addColumn<bool>("deluxe");
    QTest::addColumn<bool>("auth");
    QTest::newRow("typical") << u"http://pos.example/cid?l=%Line&n=%Name "_s << true << true
                             << true;
    // These characters have a meaning in an INI file or in string formatting: a comma separates
    // list items, a semicolon starts a comment, quotes and backslashes need escaping, and brackets
    // mark a group. The leading blanks would be trimmed if the value were written without quotes.
    QTest::newRow("awkward characters")
        << u"  a, b; c=\"q\" \\ %1 @x #h é 日本 [General] "_s << false << false << false;
    // QSettings marks its own encoded values with a leading at sign, as in @Variant(...), so plain
    // text that starts this way must be escaped on writing to come back as text.
    QTest::newRow("leading at sign") << u"@Variant(x)"_s << true << false << false;
    QTest::newRow("empty") << QString() << false << true << true;
}

void TestSettingsStore::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(bool, supplied);
    QFETCH(bool, deluxe);
    QFETCH(bool, auth);
    ConsoleCapture console;

    // In the "leading at sign" row the server field gets "@Variant(x)server" and the app field
    // "@Variant(x)app". In the "empty" row nothing is appended, since a suffix would make the text
    // no longer empty.
    RecordingToolkit saved;
    // A different text per control catches two controls swapped between keys.
    for (const auto& [control, key] : textSettings)
        saved.setText(control, text.isEmpty() ? text : text + key);
    // Both buttons of a pair are set, so the test does not depend on the toolkit switching the
    // partner off.
    saved.setOn(Control::rbPastedUrl, supplied);
    saved.setOn(Control::rbCustomUrl, !supplied);
    saved.setOn(Control::rbDeluxeUnit, deluxe);
    saved.setOn(Control::rbBasicUnit, !deluxe);
    saved.setOn(Control::ckbUseAuth, auth);
    save(saved);

    RecordingToolkit loaded;
    // States opposite to the saved ones, so a value that is not loaded shows.
    loaded.setOn(Control::rbPastedUrl, !supplied);
    // The partner button is turned round as well, since the load has to set both buttons of the
    // pair.
    loaded.setOn(Control::rbCustomUrl, supplied);
    loaded.setOn(Control::rbDeluxeUnit, !deluxe);
    loaded.setOn(Control::rbBasicUnit, deluxe);
    loaded.setOn(Control::ckbUseAuth, !auth);
    // The filler text matters most for the "empty" row: a control that was never touched could
    // look empty without having been loaded.
    for (const auto& [control, key] : textSettings)
        loaded.setText(control, u"not loaded"_s);
    QVERIFY(load(loaded));

    for (const auto& [control, key] : textSettings)
        QCOMPARE(loaded.text(control), saved.text(control));
    QCOMPARE(loaded.isOn(Control::rbPastedUrl), supplied);
    QCOMPARE(loaded.isOn(Control::rbCustomUrl), !supplied);
    QCOMPARE(loaded.isOn(Control::rbDeluxeUnit), deluxe);
    QCOMPARE(loaded.isOn(Control::rbBasicUnit), !deluxe);
    QCOMPARE(loaded.isOn(Control::ckbUseAuth), auth);
}

void TestSettingsStore::savedFileHoldsTheTwentyKeysAndBooleans()
{
    ConsoleCapture console;
    RecordingToolkit toolkit;
    // Two booleans are on and one is off, so both spellings are checked in the file below.
    toolkit.setOn(Control::rbPastedUrl, true);
    toolkit.setOn(Control::rbDeluxeUnit, false);
    toolkit.setOn(Control::ckbUseAuth, true);
    toolkit.setText(Control::tbPassword, u"never-in-the-file"_s);
    save(toolkit);

    QVERIFY2(QFile::exists(settingsPath()), qPrintable(settingsPath()));
    // The file is read with a plain QSettings, so the check does not rest on the SettingsStore
    // that wrote it.
    QSettings file(settingsPath(), QSettings::IniFormat);
    QStringList keys = file.allKeys();
    // QSettings promises no order that suits the comparison, so the keys are sorted first.
    keys.sort();
    QCOMPARE(keys, allKeys);
    const QByteArray content = settingsFileContent();
    // The newlines on both sides pin the whole line. A quoted value such as using_auth="true", or
    // a longer key with the same ending, would not match.
    QVERIFY(content.contains("\nusing_supplied_url=true\n"));
    QVERIFY(content.contains("\nusing_deluxe_unit=false\n"));
    QVERIFY(content.contains("\nusing_auth=true\n"));
    QVERIFY(!content.contains("never-in-the-file"));
}

void TestSettingsStore::emptyDomainLoadsNothing()
{
    // No file is written here, and init has removed any earlier one. The load must then return
    // false and leave the controls as the layout set them.
    ConsoleCapture console;
    RecordingToolkit toolkit;
    toolkit.setText(Control::tbServer, u"from the layout"_s);
    toolkit.setOn(Control::rbPastedUrl, true);
    // The snapshot is compared as a whole after the load, so a change to a control that this test
    // never names would show too.
    const QStringList before = toolkit.snapshot();
    QVERIFY(!load(toolkit));
    QCOMPARE(toolkit.snapshot(), before);
    // Not even the credential store is asked.
    QCOMPARE(console.lines(), QStringList());
}

void TestSettingsStore::storedFalseCountsAsPresent()
{
    ConsoleCapture console;
    // A check that took the value for the presence of the key would see false here and report that
    // nothing was saved. The server line shows that the rest of the file is loaded as well.
    writeSettingsFile("[General]\nusing_supplied_url=false\nserver=http://stored/\n");
    RecordingToolkit toolkit;
    // Set opposite to the stored value, so the load has to switch this button off and its partner
    // on.
    toolkit.setOn(Control::rbPastedUrl, true);
    QVERIFY(load(toolkit));
    QVERIFY(!toolkit.isOn(Control::rbPastedUrl));
    QVERIFY(toolkit.isOn(Control::rbCustomUrl));
    QCOMPARE(toolkit.text(Control::tbServer), u"http://stored/"_s);
}

void TestSettingsStore::absentKeysLoadTheirDefaults()
{
    ConsoleCapture console;
    // This single key is enough for the load to count the settings as saved and return true, so
    // the other controls get their defaults instead of keeping their layout values.
    writeSettingsFile("[General]\nusing_supplied_url=true\n");
    RecordingToolkit toolkit;
    for (const auto& [control, key] : textSettings)
        toolkit.setText(control, u"from the layout"_s);
    toolkit.setOn(Control::rbDeluxeUnit, true);
    toolkit.setOn(Control::ckbUseAuth, true);
    QVERIFY(load(toolkit));

    // The app choice is the one text with a default that is not empty, which is why the loop below
    // leaves it out.
    QCOMPARE(toolkit.text(Control::cbApp), u"App not listed"_s);
    for (const auto& [control, key] : textSettings) {
        if (control != Control::cbApp)
            QCOMPARE(toolkit.text(control), QString());
    }
    // An absent boolean loads as false, and false for the deluxe unit means that the basic unit is
    // switched on.
    QVERIFY(toolkit.isOn(Control::rbBasicUnit));
    QVERIFY(!toolkit.isOn(Control::rbDeluxeUnit));
    QVERIFY(!toolkit.isOn(Control::ckbUseAuth));
    // The default app is not "Marlix POS", so the load hides the three customer number controls.
    for (const Control control :
         {Control::lbApplyCustNum, Control::tbCustNumber, Control::btnApplyCustNum})
        QVERIFY(toolkit.isHidden(control));
}

void TestSettingsStore::appChoiceDecidesCustomerNumberControls_data()
{
    QTest::addColumn<QByteArray>("app");
    QTest::addColumn<bool>("hiddenBefore");
    QTest::addColumn<bool>("hiddenAfter");
    // The load only ever hides these controls. With exactly "Marlix POS" it leaves them as they
    // were, so false stays false and, in the next row, true stays true. With other text they end
    // up hidden, whatever their state before.
    QTest::newRow("Marlix POS") << QByteArray("Marlix POS") << false << false;
    QTest::newRow("Marlix POS keeps layout's hidden") << QByteArray("Marlix POS") << true << true;
    QTest::newRow("lower case") << QByteArray("marlix pos") << false << true;
    QTest::newRow("upper case") << QByteArray("MARLIX POS") << false << true;
    // The quotes are part of the file text. Without them the INI reader would drop the trailing
    // space and the row would test the plain name again.
    QTest::newRow("trailing space") << QByteArray("\"Marlix POS \"") << false << true;
    QTest::newRow("App not listed") << QByteArray("App not listed") << false << true;
    QTest::newRow("empty") << QByteArray("") << false << true;
}

void TestSettingsStore::appChoiceDecidesCustomerNumberControls()
{
    QFETCH(QByteArray, app);
    QFETCH(bool, hiddenBefore);
    QFETCH(bool, hiddenAfter);
    ConsoleCapture console;
    // The bytes of the row go into the file unchanged, so a row decides for itself whether its
    // value is quoted.
    writeSettingsFile("[General]\nusing_supplied_url=true\napp=" + app + "\n");
    RecordingToolkit toolkit;
    const QList<Control> customerNumber = {Control::lbApplyCustNum, Control::tbCustNumber,
                                           Control::btnApplyCustNum};
    for (const Control control : customerNumber)
        toolkit.setHidden(control, hiddenBefore);
    QVERIFY(load(toolkit));
    for (const Control control : customerNumber)
        QCOMPARE(toolkit.isHidden(control), hiddenAfter);
}

void TestSettingsStore::emptiedFieldLoadsEmpty()
{
    ConsoleCapture console;
    RecordingToolkit toolkit;
    // Of the three fields, the app choice tells most: an absent key would load as "App not
    // listed", so an empty result proves that the empty text was stored.
    toolkit.setText(Control::cbApp, QString());
    toolkit.setText(Control::tbCustNumber, QString());
    toolkit.setText(Control::tbServer, QString());
    save(toolkit);

    // The same toolkit is used again, so its fields are filled first. Otherwise they would still
    // be empty from the save and the checks would pass without a load.
    for (const Control control : {Control::cbApp, Control::tbCustNumber, Control::tbServer})
        toolkit.setText(control, u"typed before"_s);
    QVERIFY(load(toolkit));
    // Stored empty texts, not the defaults for absent keys.
    QCOMPARE(toolkit.text(Control::cbApp), QString());
    QCOMPARE(toolkit.text(Control::tbCustNumber), QString());
    QCOMPARE(toolkit.text(Control::tbServer), QString());
}

void TestSettingsStore::handWrittenFileLoads()
{
    // As an installer might write it: quoted texts, plain booleans, and one unquoted comma.
    ConsoleCapture console;
    // The semicolon in param_line is inside quotes and so starts no comment. The supplied URL has
    // no quotes, so its comma splits it in two.
    writeSettingsFile("[General]\n"
                      "using_supplied_url=false\n"
                      "using_deluxe_unit=true\n"
                      "using_auth=false\n"
                      "server=\"http://pos.example:8080/cid\"\n"
                      "param_line=\"line; no comment\"\n"
                      "app=\"Marlix POS\"\n"
                      "supplied_url=http://pos.example/cid?x=%Line,%Name\n"
                      "generated_url=\"http://pos.example:8080/cid?line=%Line&name=%Name\"\n");
    RecordingToolkit toolkit;
    QVERIFY(load(toolkit));
    QVERIFY(toolkit.isOn(Control::rbCustomUrl));
    QVERIFY(toolkit.isOn(Control::rbDeluxeUnit));
    QCOMPARE(toolkit.text(Control::tbServer), u"http://pos.example:8080/cid"_s);
    QCOMPARE(toolkit.text(Control::tbLine), u"line; no comment"_s);
    QCOMPARE(toolkit.text(Control::cbApp), u"Marlix POS"_s);
    QCOMPARE(toolkit.text(Control::tbSuppliedUrl), u"http://pos.example/cid?x=%Line,%Name"_s);
    QCOMPARE(toolkit.text(Control::lbGeneratedUrl),
             u"http://pos.example:8080/cid?line=%Line&name=%Name"_s);
}

void TestSettingsStore::failedWriteSaysSo()
{
    // A folder where the file should be: the write fails even for root.
    QVERIFY(QDir().mkpath(settingsPath()));
    ConsoleCapture console;
    RecordingToolkit toolkit;
    save(toolkit);
    // The folder goes before the comparison below, because a failing QCOMPARE leaves the function
    // at once and init cannot remove a folder. Left in place, it would make the tests after this
    // one fail too.
    QVERIFY(QDir().rmdir(settingsPath()));
    // Only lines that mention the settings count here, so other output of the save does not
    // matter.
    const QStringList lines = console.lines().filter(u"settings"_s);
    QCOMPARE(lines, QStringList{u"The settings could not be saved to %1."_s.arg(settingsPath())});
}

void TestSettingsStore::passwordGoesToThePasswordStoreOnly()
{
    ConsoleCapture console;
    // The same password store serves the save and the loads below, so its lists and counters cover
    // the whole test.
    RecordingPasswordStore passwords;
    RecordingToolkit toolkit;
    toolkit.setText(Control::tbPassword, u"s3cret"_s);
    save(toolkit, passwords);
    QCOMPARE(passwords.writes, QStringList{u"s3cret"_s});
    QVERIFY(!settingsFileContent().contains("s3cret"));

    RecordingToolkit loaded;
    QVERIFY(load(loaded, passwords));
    QCOMPARE(loaded.text(Control::tbPassword), u"s3cret"_s);

    // Without a password store (a relay without a window) the password is left alone.
    RecordingToolkit service;
    service.setText(Control::tbPassword, u"from elsewhere"_s);
    SettingsStore store;
    QVERIFY(SettingsBinding(service, store, nullptr, answerTimeout).load());
    QCOMPARE(service.text(Control::tbPassword), u"from elsewhere"_s);
    // The one read comes from the load into `loaded`. The save does not read, and the binding
    // without a password store has nothing to ask.
    QCOMPARE(passwords.reads, 1);
    QVERIFY(console.lines().isEmpty());
}

void TestSettingsStore::unreachablePasswordStoreSaysSo()
{
    ConsoleCapture console;
    RecordingPasswordStore passwords;
    // With this text set the store fails both ways, and the text appears in brackets in each
    // message.
    passwords.unreachable = u"no answer within 1 s"_s;
    RecordingToolkit toolkit;
    toolkit.setText(Control::tbPassword, u"s3cret"_s);
    save(toolkit, passwords);
    QCOMPARE(console.lines(),
             QStringList{u"Credential store not reachable (no answer within 1 s): the password "
                         u"was not saved."_s});
    QVERIFY(!settingsFileContent().contains("s3cret"));

    RecordingToolkit loaded;
    // The load still returns true, because the settings themselves were read and only the password
    // is missing.
    QVERIFY(load(loaded, passwords));
    QCOMPARE(loaded.text(Control::tbPassword), QString());
    // The capture still holds the line from the save, so only the last line belongs to this load.
    QCOMPARE(console.lines().last(), u"Credential store not reachable (no answer within 1 s): "
                                     u"the password was not loaded."_s);
}

void TestSettingsStore::settingsWithoutControlReadAsWritten_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("senders");

    // An empty line leaves the file with its group header alone, and the setting then reads as
    // empty text with no senders.
    QTest::newRow("absent") << QByteArray() << QString() << QStringList();
    QTest::newRow("quoted") << QByteArray("allowed_senders=\"192.168.1.50 10.0.0.0/24 ::1\"")
                            << u"192.168.1.50 10.0.0.0/24 ::1"_s
                            << QStringList{u"192.168.1.50"_s, u"10.0.0.0/24"_s, u"::1"_s};
    // Unquoted, a comma splits the value into a list, which comes back joined.
    QTest::newRow("unquoted with commas")
        << QByteArray("allowed_senders=192.168.1.50, 10.0.0.0/24") << u"192.168.1.50,10.0.0.0/24"_s
        << QStringList{u"192.168.1.50"_s, u"10.0.0.0/24"_s};
    // A key with no value gives the same result as an absent key.
    QTest::newRow("empty") << QByteArray("allowed_senders=") << QString() << QStringList();
}

void TestSettingsStore::settingsWithoutControlReadAsWritten()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    QFETCH(QStringList, senders);
    // Read whether or not a configuration was saved.
    writeSettingsFile("[General]\n" + line + "\n");
    const SettingsStore store;
    // The text is read straight from the store, with no toolkit and no load, as a setting without
    // a control has to be.
    QCOMPARE(SettingsBinding::text(store, allowedSendersSetting), text);
    // The expected text is parsed here. It equals the text that was read, because the comparison
    // above would have ended the test otherwise.
    QCOMPARE(AllowedSenders::fromText(text).entries(), senders);
}

void TestSettingsStore::windowSaveLeavesSettingsWithoutControl()
{
    ConsoleCapture console;
    writeSettingsFile("[General]\nusing_supplied_url=true\nserver=\"http://old.example\"\n"
                      "allowed_senders=\"192.168.1.50 10.0.0.0/24\"\n");
    RecordingToolkit toolkit;
    QVERIFY(load(toolkit));
    toolkit.setText(Control::tbServer, u"http://new.example"_s);
    // The save must write only the keys it has controls for. If it cleared the file first, the
    // list of allowed senders would vanish each time the window closes.
    save(toolkit);

    const SettingsStore store;
    QCOMPARE(store.text(u"server"_s), u"http://new.example"_s);
    QCOMPARE(SettingsBinding::text(store, allowedSendersSetting), u"192.168.1.50 10.0.0.0/24"_s);
}

// The .moc file has to be included after the class, because a class with Q_OBJECT that is defined
// in a .cpp file gets its meta-object code from there.
CIDRELAY_TEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
