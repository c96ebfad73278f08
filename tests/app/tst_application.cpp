// The whole application with its real window (offscreen): start-up from a stored settings
// set, and the settings saved however the application ends.
#include "app/applicationshell.h"
#include "common/console.h"
#include "settings/credentialstore.h"
#include "settingsfile.h"
#include "widgetstestmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

QString storedText(const QString& key)
{
    return QSettings(settingsPath(), QSettings::IniFormat).value(key).toString();
}

bool privateKeyring()
{
    return !qEnvironmentVariableIsEmpty("CIDRELAY_TEST_KEYRING");
}

// Runs the application's event loop until it ends; one that does not end within a minute
// ends with 99.
int runEventLoop()
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(std::chrono::minutes(1));
    return QApplication::exec();
}

template <typename Widget> Widget* widget(ApplicationShell& shell, Control control)
{
    return qobject_cast<Widget*>(shell.window().toolkit().widget(control));
}

using Ending = std::function<void(ApplicationShell&)>;

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void startsFromStoredSettings();
    void endsAndSaves_data();
    void endsAndSaves();
    void valuesOfAnyLengthSurvive();
};

void TestApplication::init()
{
    QFile::remove(settingsPath());
}

void TestApplication::startsFromStoredSettings()
{
    ConsoleCapture console;
    writeSettingsFile("[General]\n"
                      "using_supplied_url=false\n"
                      "using_deluxe_unit=false\n"
                      "using_auth=true\n"
                      "app=App not listed\n"
                      "server=\"http://pos.example:8080/cid\"\n"
                      "param_line=line\n"
                      "username=counter\n"
                      "generated_url=\"http://pos.example:8080/cid?line=%Line\"\n");
    if (privateKeyring())
        QVERIFY(CredentialStore(u"password"_s).write(u"from the keyring"_s).ok());

    ApplicationShell shell;
    shell.controller().listenPort = 0;
    shell.start();

    QVERIFY(shell.window().isVisible());
    QCOMPARE(widget<QTabWidget>(shell, Control::tabView)->currentIndex(), 1);
    QVERIFY(widget<QRadioButton>(shell, Control::rbCustomUrl)->isChecked());
    QVERIFY(!widget<QRadioButton>(shell, Control::rbPastedUrl)->isChecked());
    QVERIFY(widget<QRadioButton>(shell, Control::rbBasicUnit)->isChecked());
    QVERIFY(!widget<QRadioButton>(shell, Control::rbDeluxeUnit)->isChecked());
    QVERIFY(!widget<QLineEdit>(shell, Control::tbIO)->isEnabled());
    QVERIFY(widget<QLineEdit>(shell, Control::tbServer)->isEnabled());
    QCOMPARE(widget<QLineEdit>(shell, Control::tbServer)->text(), u"http://pos.example:8080/cid"_s);
    QCOMPARE(widget<QLineEdit>(shell, Control::tbLine)->text(), u"line"_s);
    auto* generated = widget<QLabel>(shell, Control::lbGeneratedUrl);
    QCOMPARE(generated->text(), u"http://pos.example:8080/cid?line=%Line"_s);
    QCOMPARE(generated->palette().color(QPalette::WindowText), QColor(87, 159, 43));
    QCOMPARE(widget<QComboBox>(shell, Control::cbApp)->currentText(), u"App not listed"_s);
    QVERIFY(widget<QLineEdit>(shell, Control::tbCustNumber)->isHidden());
    QVERIFY(widget<QCheckBox>(shell, Control::ckbUseAuth)->isChecked());
    QCOMPARE(widget<QLineEdit>(shell, Control::tbUserName)->text(), u"counter"_s);
    if (privateKeyring())
        QCOMPARE(widget<QLineEdit>(shell, Control::tbPassword)->text(), u"from the keyring"_s);
}

void TestApplication::endsAndSaves_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::newRow("window closed")
        << Ending([](ApplicationShell& shell) { shell.window().close(); });
    QTest::newRow("quit without closing")
        << Ending([](ApplicationShell&) { QApplication::quit(); });
    QTest::newRow("SIGTERM") << Ending([](ApplicationShell&) { ::raise(SIGTERM); });
    QTest::newRow("SIGINT") << Ending([](ApplicationShell&) { ::raise(SIGINT); });
}

void TestApplication::endsAndSaves()
{
    QFETCH(Ending, ending);
    ConsoleCapture console;
    ApplicationShell shell;
    shell.controller().listenPort = 0;
    shell.start();
    widget<QLineEdit>(shell, Control::tbServer)->setText(u"http://typed.example/"_s);
    widget<QRadioButton>(shell, Control::rbCustomUrl)->click();

    QTimer::singleShot(0, &shell.window(), [&] { ending(shell); });
    QCOMPARE(runEventLoop(), 0);
    QCOMPARE(storedText(u"server"_s), u"http://typed.example/"_s);
    QCOMPARE(storedText(u"using_supplied_url"_s), u"false"_s);
}

void TestApplication::valuesOfAnyLengthSurvive()
{
    ConsoleCapture console;
    // Far past the 32,767 characters a line edit keeps by default.
    const QString longUrl = u"http://pos.example/in?l=%Line&pad="_s + QString(100000, u'p');
    writeSettingsFile("[General]\nusing_supplied_url=true\nsupplied_url=\"" + longUrl.toUtf8() +
                      "\"\n");
    ApplicationShell shell;
    shell.controller().listenPort = 0;
    shell.start();
    QCOMPARE(widget<QLineEdit>(shell, Control::tbSuppliedUrl)->text(), longUrl);
    QTimer::singleShot(0, &shell.window(), [&] { shell.window().close(); });
    QCOMPARE(runEventLoop(), 0);
    QCOMPARE(storedText(u"supplied_url"_s), longUrl);
}

CIDRELAY_WIDGETS_TEST_MAIN(TestApplication)
#include "tst_application.moc"
