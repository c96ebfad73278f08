/*
 * Builds the real main window without showing it and checks the layer between the control list and
 * the widgets. Controls are looked up through the window's toolkit, changed through its
 * operations, and then read back from the Qt widgets themselves, so a control bound to the wrong
 * widget or an operation that does nothing is noticed. No controller is attached, which leaves the
 * state as the layout and the toolkit made it. The tests share nothing, as they all make their own
 * window.
 */
#include "widgetstestmain.h"
#include "window/viewcontroller.h"
#include "window/widgets/mainwindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyControlIsBoundByName();
    void layoutDefaults();
    void toolkitOperationsReachTheWidgets();
    void logViewAppendsAndClears();
};

void TestMainWindow::everyControlIsBoundByName()
{
    MainWindow window;
    // A fixed count, so adding or removing a control means changing this number as well. The cast
    // gives both sides the same type, which QCOMPARE needs.
    QCOMPARE(allControls.size(), size_t(62));
    // Names are gathered so that a failure lists all missing controls at once. This check must
    // stay ahead of the loop below, which uses the widgets without testing for null.
    QStringList missing;
    for (const Control control : window.toolkit().missingControls())
        missing.append(controlName(control));
    QCOMPARE(missing, QStringList());
    for (const Control control : allControls)
        QCOMPARE(window.toolkit().widget(control)->objectName(), controlName(control));
    // These two are looked up by object name in the window, not through a Control.
    QVERIFY(window.findChild<QWidget*>(u"btnPaste"_s));
    QVERIFY(window.findChild<QWidget*>(u"btnClearLog"_s));
}

void TestMainWindow::layoutDefaults()
{
    MainWindow window;
    auto* password = qobject_cast<QLineEdit*>(window.toolkit().widget(Control::tbPassword));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    auto* app = qobject_cast<QComboBox*>(window.toolkit().widget(Control::cbApp));
    // findText() gives -1 when nothing matches, and 0 is a valid place in the list.
    QVERIFY(app->findText(u"App not listed"_s) >= 0);
    QVERIFY(app->findText(u"Marlix POS"_s) >= 0);
    QVERIFY(!window.toolkit().isOn(Control::rbIgnoreChannelExceeds));
    // The controller, not the toolkit, keeps the radio pairs exclusive.
    for (const Control radio : {Control::rbPastedUrl, Control::rbCustomUrl, Control::rbBasicUnit,
                                Control::rbDeluxeUnit, Control::rbIgnoreChannelExceeds})
        QVERIFY(!qobject_cast<QRadioButton*>(window.toolkit().widget(radio))->autoExclusive());
    // Fixes the page order that selectPage() and the page rules count on: supplied is 0, custom is
    // 1.
    QCOMPARE(window.toolkit().widget(Control::tviSupplied),
             qobject_cast<QTabWidget*>(window.toolkit().widget(Control::tabView))->widget(0));
    QCOMPARE(window.toolkit().widget(Control::tviCustom),
             qobject_cast<QTabWidget*>(window.toolkit().widget(Control::tabView))->widget(1));
}

void TestMainWindow::toolkitOperationsReachTheWidgets()
{
    MainWindow window;
    Toolkit& toolkit = window.toolkit();
    toolkit.setText(Control::tbServer, u"http://host/in"_s);
    QCOMPARE(qobject_cast<QLineEdit*>(window.toolkit().widget(Control::tbServer))->text(),
             u"http://host/in"_s);
    // The percent sign must come back as it went in, not be taken as a place marker.
    toolkit.setText(Control::lbGeneratedUrl, u"http://host/in?l=%Line"_s);
    QCOMPARE(toolkit.text(Control::lbGeneratedUrl), u"http://host/in?l=%Line"_s);
    toolkit.setText(Control::cbApp, u"Something else"_s);
    QCOMPARE(toolkit.text(Control::cbApp), u"Something else"_s);

    // Both stay on together. With auto-exclusive radios the second call would have switched the
    // first one off.
    toolkit.setOn(Control::rbPastedUrl, true);
    toolkit.setOn(Control::rbCustomUrl, true);
    QVERIFY(toolkit.isOn(Control::rbPastedUrl) && toolkit.isOn(Control::rbCustomUrl));
    toolkit.setOn(Control::ckbUseAuth, true);
    QVERIFY(toolkit.isOn(Control::ckbUseAuth));

    toolkit.setEnabled(Control::btnGenerateUrl, false);
    QVERIFY(!window.toolkit().widget(Control::btnGenerateUrl)->isEnabled());
    toolkit.setHidden(Control::tbCustNumber, true);
    // isHidden() reports the widget's own flag. isVisible() would be false for any widget here,
    // because the window is never shown.
    QVERIFY(window.toolkit().widget(Control::tbCustNumber)->isHidden());

    toolkit.setTextColor(Control::lbGeneratedUrl, urlStaleColor);
    QCOMPARE(window.toolkit()
                 .widget(Control::lbGeneratedUrl)
                 ->palette()
                 .color(QPalette::WindowText)
                 .red(),
             239);

    toolkit.selectPage(1);
    QCOMPARE(qobject_cast<QTabWidget*>(window.toolkit().widget(Control::tabView))->currentIndex(),
             1);
}

void TestMainWindow::logViewAppendsAndClears()
{
    MainWindow window;
    Toolkit& toolkit = window.toolkit();
    toolkit.appendToLogView(u"first\r\n"_s);
    toolkit.appendToLogView(u"second\r\n"_s);
    auto* log = qobject_cast<QPlainTextEdit*>(window.toolkit().widget(Control::stv_log));
    QVERIFY(log->toPlainText().contains(u"first"));
    // The order check relies on the line above: a missing "first" would give -1 and still compare
    // as smaller.
    QVERIFY(log->toPlainText().indexOf(u"first") < log->toPlainText().indexOf(u"second"));
    toolkit.clearLogView();
    QCOMPARE(log->toPlainText(), QString());
}

CIDRELAY_WIDGETS_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
