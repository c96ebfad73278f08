// SPDX-License-Identifier: MIT
#include "recordingtoolkit.h"
#include "relayharness.h"
#include "testenvironment.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Texts of the parameter-name fields; fields not listed are empty.
using FieldTexts = QHash<Control, QString>;

// btnGenerate_Click: the custom URL template from the server and the parameter names.
class TestUrlBuilder : public QObject
{
    Q_OBJECT

    RecordingToolkit toolkit;
    // Built on the toolkit declared before it and destroyed before it, since members are set up in
    // the order they are declared. QTest runs all rows on this one object, so text and colours set
    // for one row are still there in the next.
    RelayHarness harness{toolkit};
    ViewController& controller = harness.controller();

    // The eleven parameter-name fields in the order of the forwarding variables.
    const QList<Control> nameFields = {
        Control::tbUnitNumber, Control::tbLine,  Control::tbDateTime, Control::tbNumber,
        Control::tbName,       Control::tbIO,    Control::tbSE,       Control::tbStatus,
        Control::tbDuration,   Control::tbRings, Control::tbRingType};

private Q_SLOTS:
    void generate_data();
    void generate();
    void selectsCustomSourceOnly();
};

void TestUrlBuilder::generate_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<FieldTexts>("names");
    QTest::addColumn<QString>("expected");

    const QString server = u"http://host/in"_s;
    QTest::newRow("line and phone")
        << server << FieldTexts{{Control::tbLine, u"line"_s}, {Control::tbNumber, u"phone"_s}}
        << u"http://host/in?line=%Line&phone=%Phone"_s;
    // With all fields empty the result is the server text alone, so the "?" comes with the first
    // named parameter and not with the server.
    QTest::newRow("no names: no question mark") << server << FieldTexts() << server;
    // An empty server is not refused: the result is then just the query, starting at its "?".
    QTest::newRow("no server") << QString() << FieldTexts{{Control::tbLine, u"ln"_s}}
                               << u"?ln=%Line"_s;
    QTest::newRow("nothing at all") << QString() << FieldTexts() << QString();
    // The fields are listed backwards here, and a QHash keeps no order anyway, so the order
    // expected below can come only from the code under test.
    QTest::newRow("every field, in variable order")
        << server << FieldTexts{{Control::tbRingType, u"rt"_s}, {Control::tbRings, u"rn"_s},
                                {Control::tbDuration, u"d"_s},  {Control::tbStatus, u"s"_s},
                                {Control::tbSE, u"se"_s},       {Control::tbIO, u"io"_s},
                                {Control::tbName, u"n"_s},      {Control::tbNumber, u"p"_s},
                                {Control::tbDateTime, u"t"_s},  {Control::tbLine, u"l"_s},
                                {Control::tbUnitNumber, u"u"_s}}
        << u"http://host/in?u=%UnitNumber&l=%Line&t=%Time&p=%Phone&n=%Name&io=%IO&se=%SE"
           u"&s=%Status&d=%Duration&rn=%RingNumber&rt=%RingType"_s;
    // The server text is not examined for a "?": a second one is appended, and the parameters are
    // not joined to the existing query with "&".
    QTest::newRow("server with a query of its own")
        << u"http://host/in?a=1"_s << FieldTexts{{Control::tbLine, u"line"_s}}
        << u"http://host/in?a=1?line=%Line"_s;
    // Names are neither trimmed nor percent-encoded. A single space is not an empty name, so it
    // yields the parameter " =%IO".
    QTest::newRow("names as typed")
        << server << FieldTexts{{Control::tbName, u"caller name"_s}, {Control::tbIO, u" "_s}}
        << u"http://host/in?caller name=%Name& =%IO"_s;
}

void TestUrlBuilder::generate()
{
    QFETCH(QString, server);
    QFETCH(FieldTexts, names);
    QFETCH(QString, expected);

    toolkit.setText(Control::tbServer, server);
    // Every field is written, not just those the row names: value() gives an empty string for the
    // rest, which clears what an earlier row left.
    for (const Control field : nameFields)
        toolkit.setText(field, names.value(field));
    // An old text and the stale colour go in first, so the comparisons below hold only if the
    // click replaced both, even in the row whose expected URL is empty.
    toolkit.setText(Control::lbGeneratedUrl, u"earlier URL"_s);
    toolkit.setTextColor(Control::lbGeneratedUrl, urlStaleColor);
    controller.btnGenerate_Click();
    QCOMPARE(toolkit.text(Control::lbGeneratedUrl), expected);
    QCOMPARE(toolkit.textColor(Control::lbGeneratedUrl), urlCurrentColor);
}

void TestUrlBuilder::selectsCustomSourceOnly()
{
    // A toolkit of its own, because the one shared by the rows of generate() already has colours
    // and texts recorded, and the checks for untouched controls need a clean start.
    RecordingToolkit fresh;
    RelayHarness freshControllerHarness{fresh};
    ViewController& freshController = freshControllerHarness.controller();
    fresh.setOn(Control::rbPastedUrl, true);
    fresh.setEnabled(Control::tbServer, false);
    freshController.btnGenerate_Click();
    QVERIFY(fresh.isOn(Control::rbCustomUrl));
    QVERIFY(!fresh.isOn(Control::rbPastedUrl));
    // The page and the enabling and colouring rules stay as they were.
    QVERIFY(fresh.pagesSelected.isEmpty());
    QVERIFY(!fresh.isEnabled(Control::tbServer));
    QCOMPARE(fresh.textColor(Control::tbServer), std::nullopt);
    QCOMPARE(fresh.textColor(Control::lbDesHeader), std::nullopt);
}

CIDRELAY_TEST_MAIN(TestUrlBuilder)
#include "tst_urlbuilder.moc"
