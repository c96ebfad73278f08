// SPDX-License-Identifier: MIT
// The control state rules: URL source, unit type, page choice, application choice and the
// stale generated URL, checked control by control against the recording toolkit; and the
// controller's radio and page events, which apply them.
#include "recordingtoolkit.h"
#include "relayharness.h"
#include "testenvironment.h"
#include "window/colors.h"
#include "window/staterules.h"

#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Controls = QList<Control>;

// These lists are the tests' own statement of which controls move together. The expected states
// below are built from them, so a control that changes group in the rules has to change its list
// here as well. Several tests join lists with +, for example deluxeFields + deluxeLabels, when
// fields and labels get the same colour.
const Controls headers = {Control::lbDesHeader, Control::lbCIDVarsHeader, Control::lbYourVarHeader};
// tbServer is in this list because the source rule enables and dims it together with the four
// basic parameter fields. The unit-type rule leaves tbServer alone, so unitTypeRule names its
// fields one by one instead of using this list.
const Controls basicFields = {Control::tbLine, Control::tbDateTime, Control::tbNumber,
                              Control::tbName, Control::tbServer};
const Controls basicLabels = {Control::lbLine,    Control::lbTime,  Control::lbNumber,
                              Control::lbName,    Control::lbLineD, Control::lbTimeD,
                              Control::lbNumberD, Control::lbNameD, Control::lbServer};
const Controls deluxeFields = {Control::tbIO,       Control::tbSE,    Control::tbStatus,
                               Control::tbDuration, Control::tbRings, Control::tbRingType};
const Controls deluxeLabels = {Control::lbIOD,       Control::lbSED,    Control::lbStatusD,
                               Control::lbDurationD, Control::lbRingsD, Control::lbRingTypeD,
                               Control::lbIO,        Control::lbSE,     Control::lbStatus,
                               Control::lbDuration,  Control::lbRings,  Control::lbRingType};
// The five basic fields, the six deluxe fields and tbUnitNumber, 5 + 6 + 1 = 12. An edit in one of
// them makes the generated URL stale; textChange_data takes its stale rows from here.
const Controls twelveBuilderFields = {
    Control::tbServer,   Control::tbLine,  Control::tbDateTime, Control::tbNumber,
    Control::tbName,     Control::tbIO,    Control::tbSE,       Control::tbStatus,
    Control::tbDuration, Control::tbRings, Control::tbRingType, Control::tbUnitNumber};
const Controls customerNumber = {Control::btnApplyCustNum, Control::tbCustNumber,
                                 Control::lbApplyCustNum};

// A colour none of the rules uses: a control that keeps it was not painted.
constexpr TextColor untouched{0.1, 0.2, 0.3};

// Every control enabled or disabled, painted `untouched`, every radio opposite to `supplied`
// and `deluxe`.
void prepare(RecordingToolkit& toolkit, bool enabled, bool supplied, bool deluxe)
{
    for (const Control control : allControls) {
        toolkit.setEnabled(control, enabled);
        toolkit.setTextColor(control, untouched);
    }
    // The radios start at the opposite of the wanted result, so a rule that forgets to set them
    // fails the comparison. With supplied true, rbPastedUrl starts off and rbCustomUrl on. A
    // caller that needs a particular starting state has to pass the negated flag or call turnOn
    // afterwards.
    toolkit.setOn(Control::rbPastedUrl, !supplied);
    toolkit.setOn(Control::rbCustomUrl, supplied);
    toolkit.setOn(Control::rbDeluxeUnit, !deluxe);
    toolkit.setOn(Control::rbBasicUnit, deluxe);
}

void setEnabled(RecordingToolkit& toolkit, const Controls& controls, bool enabled)
{
    for (const Control control : controls)
        toolkit.setEnabled(control, enabled);
}

void paint(RecordingToolkit& toolkit, const Controls& controls, TextColor color)
{
    for (const Control control : controls)
        toolkit.setTextColor(control, color);
}

// Writes both radios of a pair, so the state does not depend on the toolkit switching the other
// one off.
void turnOn(RecordingToolkit& toolkit, Control on, Control off)
{
    toolkit.setOn(on, true);
    toolkit.setOn(off, false);
}

using Event = std::function<void(ViewController&)>;

} // namespace

// Test data columns carry their values through Qt's meta-type system, which has to know these two
// types. The macro has to stand at global scope, so it comes after the unnamed namespace closes.
Q_DECLARE_METATYPE(Event)
Q_DECLARE_METATYPE(Control)

class TestStateRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the slot of the same name plus _data: the data slot runs first,
    // then the test slot runs once for each row it added.
    void urlSourceRule_data();
    void urlSourceRule();
    void unitTypeRule_data();
    void unitTypeRule();
    void eventsApplyTheirRule_data();
    void eventsApplyTheirRule();
    void otherTabItemChangesNothing();
    void customPageAfterAnEditShowsTheUrlCurrentAgain();
    void basicUnitKeepsDeluxeFieldsDisabledOnCustomSource();
    void basicThenDeluxeReenablesDeluxeRows();
    void appChoice_data();
    void appChoice();
    void appChoiceBackToMarlixShowsAgain();
    void textChange_data();
    void textChange();
    void customPageWhenAlreadyCustomChangesNothing();
};

// Eight rows: four combinations of source and unit, each with the controls enabled and disabled
// beforehand. Both starting states are needed because the rule does not set the enabled state of
// the deluxe fields in the custom, basic case, and one starting state alone could not show that.
void TestStateRules::urlSourceRule_data()
{
    QTest::addColumn<bool>("supplied");
    QTest::addColumn<bool>("deluxe");
    QTest::addColumn<bool>("enabledBefore");
    for (const bool enabledBefore : {true, false}) {
        const char* before = enabledBefore ? "enabled before" : "disabled before";
        QTest::addRow("supplied, deluxe, %s", before) << true << true << enabledBefore;
        QTest::addRow("supplied, basic, %s", before) << true << false << enabledBefore;
        QTest::addRow("custom, deluxe, %s", before) << false << true << enabledBefore;
        QTest::addRow("custom, basic, %s", before) << false << false << enabledBefore;
    }
}

// Copies the prepared toolkit, makes the expected changes on the copy by hand, then runs the rule
// on the original and compares whole snapshots. A control the rule should not touch therefore
// fails the test just as a missed one does. The copy has to be taken before the rule runs.
void TestStateRules::urlSourceRule()
{
    QFETCH(bool, supplied);
    QFETCH(bool, deluxe);
    QFETCH(bool, enabledBefore);
    RecordingToolkit toolkit;
    StateRules rules(toolkit);
    prepare(toolkit, enabledBefore, supplied, deluxe);
    // The rule reads the unit type from rbDeluxeUnit.
    turnOn(toolkit, deluxe ? Control::rbDeluxeUnit : Control::rbBasicUnit,
           deluxe ? Control::rbBasicUnit : Control::rbDeluxeUnit);

    RecordingToolkit expected = toolkit;
    // With the supplied source the unit type makes no difference: the builder fields, basic and
    // deluxe alike, are disabled and dimmed.
    if (supplied) {
        turnOn(expected, Control::rbPastedUrl, Control::rbCustomUrl);
        paint(expected, {Control::lbGeneratedUrl, Control::lbUnitNumber}, dimmedTextColor);
        paint(expected, headers, dimmedTextColor);
        setEnabled(expected, {Control::tbUnitNumber, Control::btnGenerateUrl}, false);
        setEnabled(expected, basicFields + deluxeFields, false);
        paint(expected, basicFields + basicLabels + deluxeFields + deluxeLabels, dimmedTextColor);
    } else {
        turnOn(expected, Control::rbCustomUrl, Control::rbPastedUrl);
        paint(expected, {Control::lbGeneratedUrl}, urlCurrentColor);
        paint(expected, headers + Controls{Control::lbUnitNumber}, normalTextColor);
        setEnabled(expected, {Control::tbUnitNumber, Control::btnGenerateUrl}, true);
        setEnabled(expected, basicFields, true);
        paint(expected, basicFields + basicLabels, normalTextColor);
        // With the basic unit the deluxe fields keep the enabled state they had and are just
        // dimmed. In the row "custom, basic, enabled before" they stay enabled with the dimmed
        // colour; in "disabled before" they stay disabled.
        if (deluxe)
            setEnabled(expected, deluxeFields, true);
        paint(expected, deluxeFields + deluxeLabels, deluxe ? normalTextColor : dimmedTextColor);
    }

    rules.applyUrlSource(supplied);
    QCOMPARE(toolkit.snapshot(), expected.snapshot());
    // The rule itself selects no page. Page selection belongs to the radio click events, which
    // eventsApplyTheirRule checks.
    QCOMPARE(toolkit.pagesSelected, QList<int>());
}

void TestStateRules::unitTypeRule_data()
{
    QTest::addColumn<bool>("deluxe");
    QTest::addColumn<bool>("enabledBefore");
    QTest::addColumn<bool>("suppliedBefore");
    for (const bool enabledBefore : {true, false}) {
        for (const bool suppliedBefore : {true, false}) {
            const char* enabled = enabledBefore ? "enabled before" : "disabled before";
            const char* source = suppliedBefore ? "supplied before" : "custom before";
            QTest::addRow("deluxe, %s, %s", enabled, source)
                << true << enabledBefore << suppliedBefore;
            QTest::addRow("basic, %s, %s", enabled, source)
                << false << enabledBefore << suppliedBefore;
        }
    }
}

void TestStateRules::unitTypeRule()
{
    QFETCH(bool, deluxe);
    QFETCH(bool, enabledBefore);
    QFETCH(bool, suppliedBefore);
    RecordingToolkit toolkit;
    StateRules rules(toolkit);
    // prepare sets the opposite of what it is given, so both flags are negated here. With
    // suppliedBefore true it gets false and turns rbPastedUrl on. With deluxe true it leaves
    // rbDeluxeUnit already on, so in this test the unit pair starts at its final value; the change
    // from deluxe to basic is covered by the rbBasicUnit_click row of eventsApplyTheirRule.
    prepare(toolkit, enabledBefore, !suppliedBefore, !deluxe);

    // Only the source pair, the unit pair, the parameter fields and the deluxe rows change:
    // not tbServer, btnGenerateUrl, lbGeneratedUrl, the headers, the basic rows or the page.
    RecordingToolkit expected = toolkit;
    // Choosing a unit type also switches the source to custom, even when the supplied URL was
    // chosen before.
    turnOn(expected, Control::rbCustomUrl, Control::rbPastedUrl);
    turnOn(expected, deluxe ? Control::rbDeluxeUnit : Control::rbBasicUnit,
           deluxe ? Control::rbBasicUnit : Control::rbDeluxeUnit);
    // These fields are enabled for both unit types, but their colour stays as it was.
    setEnabled(expected,
               {Control::tbUnitNumber, Control::tbLine, Control::tbDateTime, Control::tbNumber,
                Control::tbName},
               true);
    // Unlike the source rule, this rule actively disables the deluxe fields for the basic unit,
    // whatever state they were in.
    setEnabled(expected, deluxeFields, deluxe);
    paint(expected, deluxeFields + deluxeLabels, deluxe ? normalTextColor : dimmedTextColor);

    rules.applyUnitType(deluxe);
    QCOMPARE(toolkit.snapshot(), expected.snapshot());
    QCOMPARE(toolkit.pagesSelected, QList<int>());
}

void TestStateRules::eventsApplyTheirRule_data()
{
    // Each row stores a call to the controller as a value. The lambdas are wrapped in Event
    // because a value streamed into a row must have exactly the type of its column.
    QTest::addColumn<Event>("event");
    QTest::addColumn<bool>("supplied");
    QTest::addColumn<bool>("deluxe");
    QTest::addColumn<QList<int>>("pagesSelected");
    QTest::addColumn<bool>("unitRule");

    // Before each event: the other source, the deluxe unit, every control enabled.
    QTest::newRow("rbPastedUrl_click") << Event([](ViewController& c) { c.rbPastedUrl_click(); })
                                       << true << true << QList<int>{0} << false;
    QTest::newRow("rbCustomURL_click") << Event([](ViewController& c) { c.rbCustomURL_click(); })
                                       << false << true << QList<int>{1} << false;
    // Selecting a page applies the source rule but selects no page in turn, so the list is empty
    // here, while the radio clicks above select page 0 or 1.
    QTest::newRow("page tviSupplied selected")
        << Event([](ViewController& c) { c.tabViewDidSelectTabViewItem(Control::tviSupplied); })
        << true << true << QList<int>{} << false;
    QTest::newRow("page tviCustom selected")
        << Event([](ViewController& c) { c.tabViewDidSelectTabViewItem(Control::tviCustom); })
        << false << true << QList<int>{} << false;
    QTest::newRow("rbBasicUnit_click") << Event([](ViewController& c) { c.rbBasicUnit_click(); })
                                       << false << false << QList<int>{} << true;
    QTest::newRow("rbDeluxeUnit_click") << Event([](ViewController& c) { c.rbDeluxeUnit_click(); })
                                        << false << true << QList<int>{} << true;
}

// Goes through the controller rather than StateRules, and checks a few telling controls instead of
// a whole snapshot. From their values it can be seen which rule an event reached.
void TestStateRules::eventsApplyTheirRule()
{
    QFETCH(Event, event);
    QFETCH(bool, supplied);
    QFETCH(bool, deluxe);
    QFETCH(QList<int>, pagesSelected);
    QFETCH(bool, unitRule);
    RelayHarness harness;
    RecordingToolkit& toolkit = harness.toolkit();
    prepare(toolkit, true, supplied, true);
    // prepare was given deluxe as true and so left rbBasicUnit on; this puts the deluxe unit back
    // as the starting state the rows assume.
    turnOn(toolkit, Control::rbDeluxeUnit, Control::rbBasicUnit);
    event(harness.controller());

    QCOMPARE(toolkit.pagesSelected, pagesSelected);
    QCOMPARE(toolkit.isOn(Control::rbPastedUrl), supplied);
    QCOMPARE(toolkit.isOn(Control::rbCustomUrl), !supplied);
    QCOMPARE(toolkit.isOn(Control::rbDeluxeUnit), deluxe);
    QCOMPARE(toolkit.isOn(Control::rbBasicUnit), !deluxe);
    // The source rule decides the builder; the unit-type rule leaves it alone.
    QCOMPARE(toolkit.isEnabled(Control::btnGenerateUrl), unitRule || !supplied);
    QCOMPARE(toolkit.isEnabled(Control::tbServer), unitRule || !supplied);
    // This colour tells the two rules apart. After a unit click the label still has the
    // `untouched` colour, which shows that the source rule did not run; btnGenerateUrl and
    // tbServer are enabled in those rows simply because prepare enabled them.
    QCOMPARE(toolkit.textColor(Control::lbGeneratedUrl), unitRule   ? untouched
                                                         : supplied ? dimmedTextColor
                                                                    : urlCurrentColor);
    QCOMPARE(toolkit.isEnabled(Control::tbLine), !supplied);
    // Needs both the custom source and the deluxe unit. After rbBasicUnit_click the source is
    // custom, yet tbIO is disabled because the unit-type rule turned it off.
    QCOMPARE(toolkit.isEnabled(Control::tbIO), !supplied && deluxe);
    QCOMPARE(toolkit.textColor(Control::lbIOD),
             !supplied && deluxe ? normalTextColor : dimmedTextColor);
}

// Passes two controls that are neither tviSupplied nor tviCustom. Since prepare painted everything
// `untouched`, applying the source rule for either source would show in the snapshot.
void TestStateRules::otherTabItemChangesNothing()
{
    RecordingToolkit toolkit;
    StateRules rules(toolkit);
    prepare(toolkit, true, true, true);
    const QStringList before = toolkit.snapshot();
    rules.applyPage(Control::tabView);
    rules.applyPage(Control::lbDevSection);
    QCOMPARE(toolkit.snapshot(), before);
}

// Opening the custom page applies the source rule again even though the source is already custom,
// and that resets the stale colour without a new URL being generated.
void TestStateRules::customPageAfterAnEditShowsTheUrlCurrentAgain()
{
    RecordingToolkit toolkit;
    StateRules rules(toolkit);
    rules.applyUrlSource(false);
    rules.applyFieldEdit(Control::tbLine);
    QCOMPARE(toolkit.textColor(Control::lbGeneratedUrl), urlStaleColor);
    rules.applyPage(Control::tviCustom);
    QCOMPARE(toolkit.textColor(Control::lbGeneratedUrl), urlCurrentColor);
}

void TestStateRules::basicUnitKeepsDeluxeFieldsDisabledOnCustomSource()
{
    // Disabled by the unit-type rule, or by the supplied source: the custom source leaves
    // them disabled and dims them, with the basic unit chosen.
    using Rule = std::function<void(StateRules&)>;
    for (const Rule& disabling : {Rule([](StateRules& r) { r.applyUnitType(false); }),
                                  Rule([](StateRules& r) { r.applyUrlSource(true); })}) {
        RecordingToolkit toolkit;
        StateRules rules(toolkit);
        // Has to come before the rules run: the source rule reads the unit type from the radio,
        // and the supplied-source variant never sets the unit itself.
        turnOn(toolkit, Control::rbBasicUnit, Control::rbDeluxeUnit);
        disabling(rules);
        rules.applyUrlSource(false);
        for (const Control field : deluxeFields) {
            QVERIFY(!toolkit.isEnabled(field));
            QCOMPARE(toolkit.textColor(field), dimmedTextColor);
        }
        for (const Control label : deluxeLabels)
            QCOMPARE(toolkit.textColor(label), dimmedTextColor);
    }
}

// The deluxe choice has to undo both effects of the basic one, the disabling of the fields and the
// dimming of fields and labels.
void TestStateRules::basicThenDeluxeReenablesDeluxeRows()
{
    RecordingToolkit toolkit;
    StateRules rules(toolkit);
    rules.applyUnitType(false);
    rules.applyUnitType(true);
    for (const Control field : deluxeFields)
        QVERIFY(toolkit.isEnabled(field));
    for (const Control control : deluxeFields + deluxeLabels)
        QCOMPARE(toolkit.textColor(control), normalTextColor);
    QVERIFY(toolkit.isOn(Control::rbDeluxeUnit));
    QVERIFY(!toolkit.isOn(Control::rbBasicUnit));
}

// The match is on the whole text and is case-sensitive: another letter case, extra text at the end
// or an empty choice all hide the customer number controls.
void TestStateRules::appChoice_data()
{
    QTest::addColumn<QString>("app");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("Marlix POS") << u"Marlix POS"_s << false;
    QTest::newRow("App not listed") << u"App not listed"_s << true;
    QTest::newRow("other letter case") << u"marlix POS"_s << true;
    QTest::newRow("longer text") << u"Marlix POS 2"_s << true;
    QTest::newRow("empty") << QString() << true;
}

void TestStateRules::appChoice()
{
    QFETCH(QString, app);
    QFETCH(bool, hidden);
    // Starting both hidden and shown proves that the rule sets the visibility in both directions
    // and does not merely leave a state that happened to be right.
    for (const bool hiddenBefore : {true, false}) {
        RecordingToolkit toolkit;
        StateRules rules(toolkit);
        for (const Control control : customerNumber)
            toolkit.setHidden(control, hiddenBefore);
        toolkit.setText(Control::cbApp, app);
        toolkit.setText(Control::tbCustNumber, u"12345"_s);
        toolkit.setText(Control::tbSuppliedUrl, u"http://supplied/"_s);
        RecordingToolkit expected = toolkit;
        for (const Control control : customerNumber)
            expected.setHidden(control, hidden);
        rules.applyAppChoice(toolkit.text(Control::cbApp));
        // Only the visibility changes, not the customer number or the supplied URL.
        QCOMPARE(toolkit.snapshot(), expected.snapshot());
    }
}

// Both choices go through one StateRules object, while appChoice makes a new one for each pass, so
// this shows that hiding can be undone by a later choice.
void TestStateRules::appChoiceBackToMarlixShowsAgain()
{
    RecordingToolkit toolkit;
    StateRules rules(toolkit);
    toolkit.setText(Control::cbApp, u"App not listed"_s);
    rules.applyAppChoice(toolkit.text(Control::cbApp));
    toolkit.setText(Control::cbApp, u"Marlix POS"_s);
    rules.applyAppChoice(toolkit.text(Control::cbApp));
    for (const Control control : customerNumber)
        QVERIFY(!toolkit.isHidden(control));
}

void TestStateRules::textChange_data()
{
    QTest::addColumn<Control>("field");
    QTest::addColumn<bool>("stale");
    for (const Control field : twelveBuilderFields)
        QTest::newRow(qPrintable(controlName(field))) << field << true;
    // Edits in these five fields leave the generated URL's colour alone, as they are not among the
    // builder fields.
    for (const Control field : {Control::tbUserName, Control::tbPassword, Control::tbSuppliedUrl,
                                Control::tbCustNumber, Control::cbApp})
        QTest::newRow(qPrintable(controlName(field))) << field << false;
}

void TestStateRules::textChange()
{
    QFETCH(Control, field);
    QFETCH(bool, stale);
    RecordingToolkit toolkit;
    StateRules rules(toolkit);
    // Puts the label in the current colour first, so that the change to stale, or its absence, can
    // be seen.
    rules.applyUrlSource(false);
    toolkit.setText(Control::lbGeneratedUrl, u"http://built/?l=%Line"_s);
    RecordingToolkit expected = toolkit;
    if (stale)
        expected.setTextColor(Control::lbGeneratedUrl, urlStaleColor);
    rules.applyFieldEdit(field);
    // The colour alone changes; the URL text stays.
    QCOMPARE(toolkit.snapshot(), expected.snapshot());
}

// Applying the custom source twice gives the same state as applying it once. This holds because no
// field is edited in between; after an edit the label's colour would go back from stale to
// current, as customPageAfterAnEditShowsTheUrlCurrentAgain checks.
void TestStateRules::customPageWhenAlreadyCustomChangesNothing()
{
    RecordingToolkit toolkit;
    StateRules rules(toolkit);
    rules.applyUrlSource(false);
    const QStringList before = toolkit.snapshot();
    rules.applyPage(Control::tviCustom);
    QCOMPARE(toolkit.snapshot(), before);
}

// The .moc file has to be included after the class because a Q_OBJECT class is defined in this
// source file rather than in a header.
CIDRELAY_TEST_MAIN(TestStateRules)
#include "tst_staterules.moc"
