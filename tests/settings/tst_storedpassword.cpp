// SPDX-License-Identifier: MIT
// The password lives only in the credential store: the real gnome-keyring of the private
// D-Bus session that scripts/test starts, or a store that is out of reach or hangs.
#include "common/console.h"
#include "recordingtoolkit.h"
#include "settings/credentialstore.h"
#include "settings/settingsbinding.h"
#include "settings/settingsstore.h"
#include "settingsfile.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSettings>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A new QSettings is opened for each question and reads the file directly, without the code under
// test.
bool settingsHold(const QString& key)
{
    return QSettings(settingsPath(), QSettings::IniFormat).contains(key);
}

// secret-tool reads and clears the keyring independently of the code under test. QtKeychain
// files the entry under the attributes server (the service) and user (the account).
const QStringList entryAttributes = {u"server"_s, u"cidrelay"_s, u"user"_s, u"password"_s};

// Returns no value if the lookup fails, which includes an entry that does not exist, and an empty
// text if the entry holds an empty password. The tests need that difference to see that an empty
// password is stored too.
std::optional<QString> keyringEntry()
{
    QProcess tool;
    tool.start(u"secret-tool"_s, QStringList{u"lookup"_s} + entryAttributes);
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The outcome is not checked, since having nothing to clear is a normal case.
void clearKeyringEntry()
{
    QProcess tool;
    tool.start(u"secret-tool"_s, QStringList{u"clear"_s} + entryAttributes);
    tool.waitForFinished(30000);
}

// Builds everything anew, as a start of the program would, so the password can only come from the
// credential store or the settings file. The key "password" must match the user attribute in
// entryAttributes, or keyringEntry would look at another entry.
QString loadedPassword()
{
    RecordingToolkit toolkit;
    SettingsStore settings;
    const CredentialStore credentials(u"password"_s);
    SettingsBinding(toolkit, settings, &credentials, CredentialStore::defaultAnswerTimeout).load();
    return toolkit.text(Control::tbPassword);
}

// This saves the whole set of controls, not just the password, so the other settings in the file
// are overwritten with the values of a new toolkit.
void savePassword(const QString& password)
{
    RecordingToolkit toolkit;
    SettingsStore settings;
    toolkit.setText(Control::tbPassword, password);
    const CredentialStore credentials(u"password"_s);
    SettingsBinding(toolkit, settings, &credentials, CredentialStore::defaultAnswerTimeout).save();
}

// What a probe run left behind. The other fields mean something only if `finished` is true, so the
// tests check that first.
struct ProbeRun
{
    bool finished = false;
    int exitCode = -1;
    QStringList output;
    QString password;
};

// Runs the settings code in a child process whose session bus is at `busAddress`.
ProbeRun runProbe(const QStringList& arguments, const QString& busAddress)
{
    QProcess probe;
    // The child inherits the rest of the environment, so it works on the same settings file as
    // this process. Only the bus address differs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(SETTINGS_PROBE_PATH), arguments);
    ProbeRun run;
    // This bound is for the test itself: a probe that hangs is killed and reported as not
    // finished, so the test run goes on.
    run.finished = probe.waitForFinished(60000);
    if (!run.finished)
        probe.kill();
    run.exitCode = probe.exitCode();
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    run.output = output.split(u'\n', Qt::SkipEmptyParts);
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    for (const QString& line : errors.split(u'\n')) {
        // The prefix "tbPassword=" is 11 characters long, so mid(11) is the password alone. Other
        // lines on standard error, such as Qt warnings, are passed over.
        if (line.startsWith(u"tbPassword="))
            run.password = line.mid(11);
    }
    return run;
}

QString unreachableBus()
{
    // Nothing listens at this path, so the connection itself fails. This is a different case from
    // a bus that accepts and stays silent.
    return u"unix:path="_s + QDir::home().filePath(u"no-bus-here"_s);
}

} // namespace

// This has to be a macro, because QSKIP returns from the function it stands in. In a helper
// function it would end only the helper and the test would carry on. It comes first in a test,
// before the keyring is touched.
#define REQUIRE_PRIVATE_KEYRING()                                                                  \
    if (qEnvironmentVariableIsEmpty("CIDRELAY_TEST_KEYRING"))                                      \
        QSKIP("needs the private keyring session: scripts/with-test-keyring ctest ... "            \
              "(scripts/test does this)");

// The first four tests work on a real keyring in this process and are skipped without the private
// session. The last three run the probe with a bus address of their own, so they need no keyring.
class TestStoredPassword : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void passwordLivesInTheStoreOnly_data();
    void passwordLivesInTheStoreOnly();
    void savingReplacesTheEntry();
    void passwordInSettingsMovesIntoTheStore();
    void storeEntryWinsAndTheSettingsCopyGoesOnSave();

    void unreachableStoreOnSaveSaysSoAndKeepsTheFileClean();
    void unreachableStoreOnLoadKeepsTheSettingsCopy();
    void hungStoreIsWaitedForBoundedTime();
};

void TestStoredPassword::init()
{
    QFile::remove(settingsPath());
    // The entry is cleared only in the private session. Without this condition the tests could
    // delete an entry from the keyring of whoever runs them.
    if (!qEnvironmentVariableIsEmpty("CIDRELAY_TEST_KEYRING"))
        clearKeyringEntry();
}

void TestStoredPassword::passwordLivesInTheStoreOnly_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << u"s3cret-Pa55"_s;
    QTest::newRow("spaces and symbols") << u" p@ss; w\"o,rd = é 日本 "_s;
    QTest::newRow("empty") << QString();
}

void TestStoredPassword::passwordLivesInTheStoreOnly()
{
    REQUIRE_PRIVATE_KEYRING();
    QFETCH(QString, password);
    ConsoleCapture console;
    savePassword(password);
    QCOMPARE(console.lines(), QStringList());
    // secret-tool confirms the entry first, so a save and a load that share the same mistake
    // cannot pass unnoticed.
    QCOMPARE(keyringEntry(), std::optional<QString>(password));
    QVERIFY(!settingsHold(u"password"_s));
    // Each byte array contains the empty one, so this check would fail for the empty password.
    if (!password.isEmpty())
        QVERIFY(!settingsFileContent().contains(password.toUtf8()));
    QCOMPARE(loadedPassword(), password);
    QCOMPARE(console.lines(), QStringList());
}

void TestStoredPassword::savingReplacesTheEntry()
{
    REQUIRE_PRIVATE_KEYRING();
    ConsoleCapture console;
    savePassword(u"first"_s);
    savePassword(u"second"_s);
    QCOMPARE(keyringEntry(), std::optional<QString>(u"second"_s));
    QCOMPARE(loadedPassword(), u"second"_s);
}

void TestStoredPassword::passwordInSettingsMovesIntoTheStore()
{
    REQUIRE_PRIVATE_KEYRING();
    ConsoleCapture console;
    // The keyring is empty after init, so the load finds no entry, takes the password from the
    // file, writes it to the store and then removes it from the file.
    writeSettingsFile("[General]\nusing_supplied_url=true\npassword=\"from an old version\"\n");
    QCOMPARE(loadedPassword(), u"from an old version"_s);
    QCOMPARE(keyringEntry(), std::optional<QString>(u"from an old version"_s));
    QVERIFY(!settingsHold(u"password"_s));
    QVERIFY(!settingsFileContent().contains("from an old version"));
    // Only the password key is removed in the move; the other settings stay.
    QVERIFY(settingsHold(u"using_supplied_url"_s));
    // The next start finds it in the store.
    QCOMPARE(loadedPassword(), u"from an old version"_s);
    QCOMPARE(console.lines(), QStringList());
}

void TestStoredPassword::storeEntryWinsAndTheSettingsCopyGoesOnSave()
{
    REQUIRE_PRIVATE_KEYRING();
    ConsoleCapture console;
    // The entry is written directly, without a save, so the store and the file hold different
    // passwords when the load starts.
    QVERIFY(CredentialStore(u"password"_s).write(u"in the store"_s).ok());
    writeSettingsFile("[General]\nusing_supplied_url=true\npassword=stale copy\n");
    QCOMPARE(loadedPassword(), u"in the store"_s);
    savePassword(u"in the store"_s);
    QVERIFY(!settingsHold(u"password"_s));
    QVERIFY(!settingsFileContent().contains("stale copy"));
}

void TestStoredPassword::unreachableStoreOnSaveSaysSoAndKeepsTheFileClean()
{
    const ProbeRun run = runProbe({u"save"_s, u"typed-password"_s}, unreachableBus());
    QVERIFY(run.finished);
    // The probe ends normally: a store that cannot be reached costs the password but does not make
    // the save fail.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output.size(), 1);
    // The reason in the brackets comes from the layers below and can differ between systems, so
    // only the text around it is compared.
    QVERIFY2(run.output.at(0).startsWith(u"Credential store not reachable (") &&
                 run.output.at(0).endsWith(u"): the password was not saved."),
             qPrintable(run.output.at(0)));
    // The rest of the settings is saved; the password is not, in any form.
    QVERIFY(settingsHold(u"using_supplied_url"_s));
    QVERIFY(!settingsHold(u"password"_s));
    QVERIFY(!settingsFileContent().contains("typed-password"));
}

void TestStoredPassword::unreachableStoreOnLoadKeepsTheSettingsCopy()
{
    writeSettingsFile("[General]\nusing_supplied_url=true\npassword=old copy\n");
    const ProbeRun run = runProbe({u"load"_s}, unreachableBus());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output.size(), 1);
    QVERIFY2(run.output.at(0).startsWith(u"Credential store not reachable (") &&
                 run.output.at(0).endsWith(u"): the password was not loaded."),
             qPrintable(run.output.at(0)));
    // The copy in the file is not used as a substitute: while the store is out of reach, the
    // password loads as empty.
    QCOMPARE(run.password, QString());
    // Not moved, so not removed: a later start with a reachable store moves it.
    QVERIFY(settingsHold(u"password"_s));
}

void TestStoredPassword::hungStoreIsWaitedForBoundedTime()
{
    // A bus that takes the connection and never answers.
    QLocalServer silentBus;
    const QString busPath = QDir::home().filePath(u"silent-bus"_s);
    // Listening is enough, as the system completes the connection even though this process never
    // answers it. The server has to stay alive until the probe has ended.
    QVERIFY(silentBus.listen(busPath));
    // The bound of 1000 milliseconds is what the message below reports as "1 s". It is far shorter
    // than the limit in runProbe, so a probe that keeps to it finishes in time.
    const ProbeRun run = runProbe({u"read"_s, u"1000"_s}, u"unix:path="_s + busPath);
    // Finished at all: the wait for the store is bounded.
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output,
             QStringList{u"Credential store not reachable (no answer within 1 s): the password "
                         u"was not loaded."_s});
    QCOMPARE(run.password, QString());
}

CIDRELAY_TEST_MAIN(TestStoredPassword)
#include "tst_storedpassword.moc"
