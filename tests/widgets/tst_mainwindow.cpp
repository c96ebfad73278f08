#include "widgetstestmain.h"
#include "window/forwardingfields.h"
#include "window/viewcontroller.h"
#include "widgets/mainwindow.h"

#include <QComboBox>
#include <QLabel>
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
    void logViewKeepsTheNewestLinesInFixedWidth();
    void labelsNameTheirFields();
};

void TestMainWindow::everyControlIsBoundByName()
{
    MainWindow window;
    QCOMPARE(allControls.size(), size_t(62));
    QStringList missing;
    for (const Control control : window.toolkit().missingControls())
        missing.append(controlName(control));
    QCOMPARE(missing, QStringList());
    for (const Control control : allControls)
        QCOMPARE(window.toolkit().widget(control)->objectName(), controlName(control));
    QVERIFY(window.findChild<QWidget*>(u"btnPaste"_s));
    QVERIFY(window.findChild<QWidget*>(u"btnClearLog"_s));
}

void TestMainWindow::layoutDefaults()
{
    MainWindow window;
    auto* password = qobject_cast<QLineEdit*>(window.toolkit().widget(Control::tbPassword));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    auto* app = qobject_cast<QComboBox*>(window.toolkit().widget(Control::cbApp));
    QVERIFY(app->findText(u"App not listed"_s) >= 0);
    QVERIFY(app->findText(u"Marlix POS"_s) >= 0);
    QVERIFY(!window.toolkit().isOn(Control::rbIgnoreChannelExceeds));
    // The controller, not the toolkit, keeps the radio pairs exclusive.
    for (const Control radio : {Control::rbPastedUrl, Control::rbCustomUrl, Control::rbBasicUnit,
                                Control::rbDeluxeUnit, Control::rbIgnoreChannelExceeds})
        QVERIFY(!qobject_cast<QRadioButton*>(window.toolkit().widget(radio))->autoExclusive());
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
    toolkit.setText(Control::lbGeneratedUrl, u"http://host/in?l=%Line"_s);
    QCOMPARE(toolkit.text(Control::lbGeneratedUrl), u"http://host/in?l=%Line"_s);
    toolkit.setText(Control::cbApp, u"Something else"_s);
    QCOMPARE(toolkit.text(Control::cbApp), u"Something else"_s);

    toolkit.setOn(Control::rbPastedUrl, true);
    toolkit.setOn(Control::rbCustomUrl, true);
    QVERIFY(toolkit.isOn(Control::rbPastedUrl) && toolkit.isOn(Control::rbCustomUrl));
    toolkit.setOn(Control::ckbUseAuth, true);
    QVERIFY(toolkit.isOn(Control::ckbUseAuth));

    toolkit.setEnabled(Control::btnGenerateUrl, false);
    QVERIFY(!window.toolkit().widget(Control::btnGenerateUrl)->isEnabled());
    toolkit.setHidden(Control::tbCustNumber, true);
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
    QVERIFY(log->toPlainText().indexOf(u"first") < log->toPlainText().indexOf(u"second"));
    toolkit.clearLogView();
    QCOMPARE(log->toPlainText(), QString());
}

void TestMainWindow::logViewKeepsTheNewestLinesInFixedWidth()
{
    MainWindow window;
    Toolkit& toolkit = window.toolkit();
    for (int line = 1; line <= 5010; ++line)
        toolkit.appendToLogView(u"line %1\r\n"_s.arg(line));
    auto* log = qobject_cast<QPlainTextEdit*>(window.toolkit().widget(Control::stv_log));
    // 5,000 lines and the empty one after the last line break.
    QCOMPARE(log->document()->blockCount(), 5000);
    QVERIFY(log->toPlainText().startsWith(u"line 12\n"_s));
    QVERIFY(log->toPlainText().endsWith(u"line 5010\n"_s));
    QVERIFY(QFontInfo(log->font()).fixedPitch());
}

void TestMainWindow::labelsNameTheirFields()
{
    MainWindow window;
    const QList<std::pair<QString, Control>> labels = {{u"lbApp"_s, Control::cbApp},
                                                       {u"lbApplyCustNum"_s, Control::tbCustNumber},
                                                       {u"lbSuppliedUrl"_s, Control::tbSuppliedUrl},
                                                       {u"lbServer"_s, Control::tbServer},
                                                       {u"lbUser"_s, Control::tbUserName},
                                                       {u"lbPassword"_s, Control::tbPassword}};
    for (const auto& [name, field] : labels) {
        auto* label = window.findChild<QLabel*>(name);
        QVERIFY2(label, qPrintable(name));
        QCOMPARE(label->buddy(), window.toolkit().widget(field));
        // A mnemonic reaches the field from the keyboard.
        QVERIFY2(label->text().contains(u'&'), qPrintable(name));
    }
    for (const ForwardingField& row : forwardingFields) {
        auto* caption = qobject_cast<QLabel*>(window.toolkit().widget(row.caption));
        QCOMPARE(caption->buddy(), window.toolkit().widget(row.parameterField));
    }
    for (const Control unlabelled :
         {Control::stv_log, Control::lbGeneratedUrl, Control::lbTested, Control::lbTestedSupplied})
        QVERIFY2(!window.toolkit().widget(unlabelled)->accessibleName().isEmpty(),
                 qPrintable(controlName(unlabelled)));
}

CIDRELAY_WIDGETS_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
