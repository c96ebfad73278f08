// SPDX-License-Identifier: MIT
#include "forwarding/vendorendpoint.h"
#include "recordingtoolkit.h"
#include "relayharness.h"
#include "testenvironment.h"

#include <QTest>

using namespace Qt::StringLiterals;

// btnPaste_click and btnApplyCustNumber: the supplied URL from the clipboard or from the
// customer number.
class TestSuppliedUrl : public QObject
{
    Q_OBJECT

    RecordingToolkit toolkit;
    // Holds on to the toolkit above, and the controller reference below comes from the harness, so
    // the order of these three members matters. They are shared by all tests of the class; init()
    // puts the fields back.
    RelayHarness harness{toolkit};
    ViewController& controller = harness.controller();

    // The fields that receive parameter names, in the order of the patterns.
    const QList<Control> nameFields = {Control::tbLine,    Control::tbDateTime, Control::tbNumber,
                                       Control::tbName,    Control::tbIO,       Control::tbSE,
                                       Control::tbStatus,  Control::tbDuration, Control::tbRings,
                                       Control::tbRingType};
    // The texts come in the order of nameFields, so they can be compared directly with a list from
    // names().
    QStringList nameFieldTexts() const;

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row.
    void init();
    void paste_data();
    void paste();
    void pasteKeepsTheRest();
    void customerNumber_data();
    void customerNumber();
};

namespace {
// Each constant is message and informative text joined by " / ", the form paste() builds from the
// recorded alert.
const QString noTextAlert = u"Failed / No text found in Clipboard."_s;
const QString formatAlert = u"Failed / Text found on Clipboard is not in correct format."_s;
const QString successAlert = u"Success / Pasted Successful"_s;

// Ten parameter names, given by pattern order; the rest empty.
QStringList names(std::initializer_list<std::pair<int, QString>> found)
{
    // Starts as ten empty strings, so a pattern that is not listed is expected to clear its field:
    // {0, "line"} and {2, "phone"} leave the other eight empty. An index must lie between 0 and 9.
    QStringList result(10);
    for (const auto& [index, name] : found)
        result[index] = name;
    return result;
}
} // namespace

QStringList TestSuppliedUrl::nameFieldTexts() const
{
    QStringList texts;
    for (const Control field : nameFields)
        texts.append(toolkit.text(field));
    return texts;
}

void TestSuppliedUrl::init()
{
    toolkit.alerts.clear();
    // Recognisable old values tell a field left alone from one that was cleared.
    toolkit.setText(Control::tbServer, u"old server"_s);
    for (const Control field : nameFields)
        toolkit.setText(field, u"old"_s);
    toolkit.setText(Control::tbUnitNumber, u"unit"_s);
    toolkit.setText(Control::tbSuppliedUrl, u"old supplied"_s);
    toolkit.setText(Control::lbGeneratedUrl, u"old generated"_s);
    toolkit.setTextColor(Control::lbGeneratedUrl, urlCurrentColor);
    toolkit.setOn(Control::rbCustomUrl, true);
    toolkit.setOn(Control::rbPastedUrl, false);
}

void TestSuppliedUrl::paste_data()
{
    // An optional keeps a clipboard without text apart from one holding an empty text; the two
    // lead to different alerts.
    QTest::addColumn<std::optional<QString>>("clipboard");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<QString>("server");    // after the paste; unchanged when the paste failed
    QTest::addColumn<QStringList>("names"); // likewise

    // A refused paste must leave all ten fields as they were, not just some of them.
    const QStringList unchanged(10, u"old"_s);
    // The name is what stands before "=" in front of a token. The eight fields without a token are
    // emptied, not kept.
    QTest::newRow("line and phone")
        << std::optional(u"http://host/in?line=%Line&phone=%Phone"_s) << successAlert
        << u"http://host/in"_s << names({{0, u"line"_s}, {2, u"phone"_s}});
    QTest::newRow("vendor query")
        << std::optional(u"http://host/in?line=%Line&time=%Time&phone=%Phone&name=%Name&io=%IO"
                         u"&startend=%SE&status=%Status&d=%Duration&rn=%RingNumber&rt=%RingType"_s)
        << successAlert << u"http://host/in"_s
        << QStringList{u"line"_s,     u"time"_s,   u"phone"_s, u"name"_s, u"io"_s,
                       u"startend"_s, u"status"_s, u"d"_s,     u"rn"_s,   u"rt"_s};
    QTest::newRow("no question mark")
        << std::optional(u"http://host/in"_s) << formatAlert << u"old server"_s << unchanged;
    // Exactly one question mark is accepted; with two it would be open where the server part ends.
    QTest::newRow("two question marks") << std::optional(u"http://host/in?a=%Line?b=%Name"_s)
                                        << formatAlert << u"old server"_s << unchanged;
    QTest::newRow("empty text") << std::optional(QString()) << formatAlert << u"old server"_s
                                << unchanged;
    QTest::newRow("no text") << std::optional<QString>() << noTextAlert << u"old server"_s
                             << unchanged;
    // Both parameters carry %Line; the field gets "a" from the first and "b" is dropped.
    QTest::newRow("first match wins")
        << std::optional(u"h?a=%Line&b=%Line"_s) << successAlert << u"h"_s << names({{0, u"a"_s}});
    // The name is read back from "=" only as far as the dot, so "my.id" gives "id".
    QTest::newRow("dot is no name character")
        << std::optional(u"h?my.id=%Line"_s) << successAlert << u"h"_s << names({{0, u"id"_s}});
    // The text has its one question mark, so the paste succeeds although no name is found, and
    // every name field is cleared.
    QTest::newRow("no name") << std::optional(u"h?=%Line"_s) << successAlert << u"h"_s << names({});
    // Tokens are matched without a look at what follows: "%Lines" counts as "%Line".
    QTest::newRow("longer token") << std::optional(u"h?x=%Lines"_s) << successAlert << u"h"_s
                                  << names({{0, u"x"_s}});
    // The position in the text does not matter: "st" comes first but goes to the status field at
    // index 6, "se" to index 5.
    QTest::newRow("status and start/end") << std::optional(u"h?st=%Status&se=%SE"_s) << successAlert
                                          << u"h"_s << names({{5, u"se"_s}, {6, u"st"_s}});
    QTest::newRow("unit number is not taken")
        << std::optional(u"h?u=%UnitNumber"_s) << successAlert << u"h"_s << names({});
    // The part before the question mark may be empty; the server field is then cleared.
    QTest::newRow("only a question mark")
        << std::optional(u"?"_s) << successAlert << QString() << names({});
}

void TestSuppliedUrl::paste()
{
    QFETCH(std::optional<QString>, clipboard);
    QFETCH(QString, alert);
    QFETCH(QString, server);
    QFETCH(QStringList, names);

    toolkit.clipboard = clipboard;
    controller.btnPaste_click();

    // Success and failure alike show one alert, no more.
    QCOMPARE(toolkit.alerts.size(), 1);
    const RecordingToolkit::Alert& shown = toolkit.alerts.first();
    QCOMPARE(shown.message + u" / "_s + shown.informative, alert);
    // The supplied URL changes only once the success alert has been dismissed.
    QCOMPARE(shown.suppliedUrlWhileShown, u"old supplied"_s);
    // The clipboard is dereferenced only for the success alert, so the row without text never
    // reads an empty optional. The supplied URL takes the text whole, tokens included.
    QCOMPARE(toolkit.text(Control::tbSuppliedUrl),
             alert == successAlert ? *clipboard : u"old supplied"_s);
    QCOMPARE(toolkit.text(Control::tbServer), server);
    QCOMPARE(nameFieldTexts(), names);
}

void TestSuppliedUrl::pasteKeepsTheRest()
{
    // The unit parameter stands first to show that it neither changes its field nor disturbs
    // finding the line parameter.
    toolkit.clipboard = u"http://host/in?u=%UnitNumber&line=%Line"_s;
    controller.btnPaste_click();
    QCOMPARE(toolkit.text(Control::tbUnitNumber), u"unit"_s);
    // Pasting fills the fields but does not rebuild the generated URL or touch its colour.
    QCOMPARE(toolkit.text(Control::lbGeneratedUrl), u"old generated"_s);
    QCOMPARE(toolkit.textColor(Control::lbGeneratedUrl), urlCurrentColor);
    // Pasting leaves the choice of source alone, unlike btnApplyCustNumber(), which selects the
    // pasted URL.
    QVERIFY(toolkit.isOn(Control::rbCustomUrl));
    QVERIFY(!toolkit.isOn(Control::rbPastedUrl));
    QVERIFY(toolkit.pagesSelected.isEmpty());
}

void TestSuppliedUrl::customerNumber_data()
{
    QTest::addColumn<QString>("customerNumber");
    QTest::addColumn<QString>("expected");

    const QString query = u"?line=%Line&time=%Time&phone=%Phone&name=%Name&io=%IO&startend=%SE"
                          u"&status=%Status"_s;
    // Pins the length of the expected query, so a slip while editing the two literals shows up
    // here and not as a puzzling mismatch in every row.
    QCOMPARE(query.size(), 81);
    // The customer number follows "Location" directly, with no slash between: 12345 gives
    // "/callerid/Location12345?line=…".
    const QString endpoint = u"http://"_s + vendorHost + u"/callerid/Location"_s;
    QTest::newRow("number") << u"12345"_s << endpoint + u"12345"_s + query;
    // An empty number is not refused; the query then follows "Location" at once.
    QTest::newRow("empty") << QString() << endpoint + query;
    // Spaces and the slash go in untouched: nothing is trimmed or percent-encoded at this point.
    QTest::newRow("as typed") << u" 12 34/"_s << endpoint + u" 12 34/"_s + query;
}

void TestSuppliedUrl::customerNumber()
{
    QFETCH(QString, customerNumber);
    QFETCH(QString, expected);

    toolkit.setText(Control::tbCustNumber, customerNumber);
    controller.btnApplyCustNumber();
    QCOMPARE(toolkit.text(Control::tbSuppliedUrl), expected);
    QVERIFY(toolkit.isOn(Control::rbPastedUrl));
    QVERIFY(!toolkit.isOn(Control::rbCustomUrl));
    QVERIFY(toolkit.alerts.isEmpty());
    QVERIFY(toolkit.pagesSelected.isEmpty());
    // Only the supplied URL is set; it is not taken apart into server and names as a pasted text
    // is.
    QCOMPARE(toolkit.text(Control::tbServer), u"old server"_s);
}

CIDRELAY_TEST_MAIN(TestSuppliedUrl)
#include "tst_suppliedurl.moc"
