// SPDX-License-Identifier: MIT
// The state rules as a user meets them in the real window: clicks, page changes, typing.
#include "app/relay.h"
#include "widgetstestmain.h"
#include "widgets/mainwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The window with its controller, listening as it does after start-up.
struct Window
{
    // The members are built before this body runs, so the controller already exists when it is
    // attached. Attaching comes first, so no click or edit can arrive from a listening control
    // before the window knows its controller.
    Window()
    {
        window.attach(controller);
        for (const Control field : builderFields)
            window.toolkit().listenForEvents(field);
        window.toolkit().listenForEvents(Control::tabView);
        window.show();
    }

    // Widget must be the control's real type or a base of it: qobject_cast gives null otherwise,
    // and the helpers below use the result unchecked.
    template <typename Widget> Widget* get(Control control) const
    {
        return qobject_cast<Widget*>(window.toolkit().widget(control));
    }
    bool checked(Control radio) const { return get<QRadioButton>(radio)->isChecked(); }
    int page() const { return get<QTabWidget>(Control::tabView)->currentIndex(); }
    // Clicks a radio on its indicator, where a user clicks; a stretched radio's middle may lie
    // beyond its label.
    void click(Control radio) const
    {
        auto* button = get<QRadioButton>(radio);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    // The red part is enough to tell the two colours of this label apart: 87 while the URL is
    // current, 239 once it is stale.
    int generatedUrlRed() const
    {
        return window.toolkit()
            .widget(Control::lbGeneratedUrl)
            ->palette()
            .color(QPalette::WindowText)
            .red();
    }

    // The order of these three members matters. The relay is built from the window's toolkit and
    // the controller is a reference into the relay, so the window must come first. Destruction
    // runs the other way round, and the relay goes before the window whose toolkit it was given.
    MainWindow window;
    Relay relay{window.toolkit()};
    ViewController& controller = relay.controller();
};

} // namespace

// Qt Test runs the private slots in the order declared and takes the rows for a test from the slot
// of the same name ending in _data. A test starts from its own Window, so no choice carries over
// from the one before.
class TestStateRulesBinding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void radioClicksSelectSourceAndPage();
    void clickOnTheRadioThatIsOnKeepsItOn();
    void pageChangeSelectsSource();
    void unitRadiosStayExclusive();
    void typedAppChoiceDecidesCustomerNumberControls_data();
    void typedAppChoiceDecidesCustomerNumberControls();
    void pickedAppChoiceDecidesCustomerNumberControls();
    void editsInBuilderFieldsOnlyMakeTheUrlStale();
};

void TestStateRulesBinding::radioClicksSelectSourceAndPage()
{
    Window w;
    w.click(Control::rbCustomUrl);
    QVERIFY(w.checked(Control::rbCustomUrl));
    QVERIFY(!w.checked(Control::rbPastedUrl));
    QCOMPARE(w.page(), 1);
    QVERIFY(w.window.toolkit().widget(Control::btnGenerateUrl)->isEnabled());
    QVERIFY(w.window.toolkit().widget(Control::tbServer)->isEnabled());

    // The way back is tested too: the button and the server field must be disabled again, not just
    // enabled once.
    w.click(Control::rbPastedUrl);
    QVERIFY(w.checked(Control::rbPastedUrl));
    QVERIFY(!w.checked(Control::rbCustomUrl));
    QCOMPARE(w.page(), 0);
    QVERIFY(!w.window.toolkit().widget(Control::btnGenerateUrl)->isEnabled());
    QVERIFY(!w.window.toolkit().widget(Control::tbServer)->isEnabled());
}

void TestStateRulesBinding::clickOnTheRadioThatIsOnKeepsItOn()
{
    Window w;
    // Calling the handler directly sets the starting state without a mouse event, so the click
    // below is the one under test.
    w.controller.rbPastedUrl_click();
    // The radios are not auto-exclusive, so Qt itself would switch a checked one off when it is
    // clicked. It stays on because the controller sets it again.
    w.click(Control::rbPastedUrl);
    QVERIFY(w.checked(Control::rbPastedUrl));
    QVERIFY(!w.checked(Control::rbCustomUrl));
}

void TestStateRulesBinding::pageChangeSelectsSource()
{
    Window w;
    // Starts from page 0, since QTabWidget reports a page change only when the index really
    // changes.
    w.controller.rbPastedUrl_click();
    // Setting the index in code emits the same currentChanged signal as a click on the tab, so the
    // rule runs from the page to the radios here, the reverse of the first test.
    w.get<QTabWidget>(Control::tabView)->setCurrentIndex(1);
    QVERIFY(w.checked(Control::rbCustomUrl));
    QVERIFY(!w.checked(Control::rbPastedUrl));
    QVERIFY(w.window.toolkit().widget(Control::btnGenerateUrl)->isEnabled());
    w.get<QTabWidget>(Control::tabView)->setCurrentIndex(0);
    QVERIFY(w.checked(Control::rbPastedUrl));
    QVERIFY(!w.checked(Control::rbCustomUrl));
    QVERIFY(!w.window.toolkit().widget(Control::btnGenerateUrl)->isEnabled());
}

void TestStateRulesBinding::unitRadiosStayExclusive()
{
    Window w;
    w.click(Control::rbBasicUnit);
    QVERIFY(w.checked(Control::rbBasicUnit));
    QVERIFY(!w.checked(Control::rbDeluxeUnit));
    // The I/O field follows the unit: disabled for basic, enabled for deluxe.
    QVERIFY(!w.window.toolkit().widget(Control::tbIO)->isEnabled());
    w.click(Control::rbDeluxeUnit);
    QVERIFY(w.checked(Control::rbDeluxeUnit));
    QVERIFY(!w.checked(Control::rbBasicUnit));
    QVERIFY(w.window.toolkit().widget(Control::tbIO)->isEnabled());
}

void TestStateRulesBinding::typedAppChoiceDecidesCustomerNumberControls_data()
{
    // A line edit finishes editing in two ways, by Return or by losing the focus. Both must apply
    // the rule, so the same test runs once for each.
    QTest::addColumn<bool>("pressReturn");
    QTest::newRow("Return pressed") << true;
    QTest::newRow("box left") << false;
}

void TestStateRulesBinding::typedAppChoiceDecidesCustomerNumberControls()
{
    QFETCH(bool, pressReturn);
    Window w;
    // Focus moves only within an active window. Without this wait the row that leaves the box
    // might never produce a focus-out event.
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QLineEdit* typed = w.get<QComboBox>(Control::cbApp)->lineEdit();
    // Selecting all first makes the keys replace the old text; otherwise the second choice would
    // be typed into the first.
    const auto type = [&](const QString& text) {
        typed->setFocus();
        typed->selectAll();
        QTest::keyClicks(typed, text);
        if (pressReturn)
            QTest::keyClick(typed, Qt::Key_Return);
        else
            w.window.toolkit().widget(Control::tbUserName)->setFocus();
    };
    const QList<Control> customerNumber = {Control::btnApplyCustNum, Control::tbCustNumber,
                                           Control::lbApplyCustNum};

    // The unlisted name comes first so that the controls are hidden, and the listed one then has
    // to bring them back.
    type(u"Some other POS"_s);
    for (const Control control : customerNumber)
        QVERIFY(w.window.toolkit().widget(control)->isHidden());
    type(u"Marlix POS"_s);
    for (const Control control : customerNumber)
        QVERIFY(!w.window.toolkit().widget(control)->isHidden());
}

void TestStateRulesBinding::pickedAppChoiceDecidesCustomerNumberControls()
{
    Window w;
    auto* app = w.get<QComboBox>(Control::cbApp);
    const int marlix = app->findText(u"Marlix POS"_s);
    const int notListed = app->findText(u"App not listed"_s);
    app->setFocus();
    // Picking with the arrow keys activates the item, as a pick from the list does.
    app->setCurrentIndex(marlix);
    // The key depends on which item stands lower in the list: with Marlix at 2 and the other at 5,
    // Down is pressed three times. The bound of count() steps ends the loop even if the keys move
    // nothing.
    for (int step = 0; step < app->count() && app->currentIndex() != notListed; ++step)
        QTest::keyClick(app, notListed > marlix ? Qt::Key_Down : Qt::Key_Up);
    // Tells a loop that arrived from one that ran out of steps.
    QCOMPARE(app->currentIndex(), notListed);
    QVERIFY(w.window.toolkit().widget(Control::tbCustNumber)->isHidden());
    for (int step = 0; step < app->count() && app->currentIndex() != marlix; ++step)
        QTest::keyClick(app, marlix > notListed ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(app->currentIndex(), marlix);
    QVERIFY(!w.window.toolkit().widget(Control::tbCustNumber)->isHidden());
}

void TestStateRulesBinding::editsInBuilderFieldsOnlyMakeTheUrlStale()
{
    Window w;
    w.controller.rbCustomURL_click();
    // The colour before any edit, against which the later checks are read.
    QCOMPARE(w.generatedUrlRed(), 87);
    QTest::keyClicks(w.get<QLineEdit>(Control::tbUserName), u"user"_s);
    QTest::keyClicks(w.get<QLineEdit>(Control::tbPassword), u"pass"_s);
    QCOMPARE(w.generatedUrlRed(), 87);
    // Text put in by the logic is no user edit.
    w.window.toolkit().setText(Control::tbLine, u"line"_s);
    QCOMPARE(w.generatedUrlRed(), 87);
    // This edit must turn the colour. It also shows that typing is heard at all, so the unchanged
    // 87 above is the rule at work and not a missing listener.
    QTest::keyClicks(w.get<QLineEdit>(Control::tbUnitNumber), u"unit"_s);
    QCOMPARE(w.generatedUrlRed(), 239);
}

CIDRELAY_WIDGETS_TEST_MAIN(TestStateRulesBinding)
#include "tst_staterulesbinding.moc"
