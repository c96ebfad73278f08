// SPDX-License-Identifier: MIT
#include "app/relay.h"
#include "common/console.h"
#include "forwarding/httpdelivery.h"
#include "forwarding/vendorendpoint.h"
#include "httprecorder.h"
#include "widgets/mainwindow.h"
#include "widgetstestmain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// The forwarding buttons of the real window, clicked as a user would, up to the request that
// arrives at a web service.
class TestForwardingWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One long scenario: each stage starts from the fields and switches the stage before it left,
    // so the order of the steps matters.
    void setUpAndTestAConnection();
};

namespace {

// The cast gives null if the control is not a line edit. The callers use the result unchecked, so
// the control passed in must be of that kind.
QLineEdit* field(MainWindow& window, Control control)
{
    return qobject_cast<QLineEdit*>(window.toolkit().widget(control));
}

QString labelText(MainWindow& window, Control control)
{
    return qobject_cast<QLabel*>(window.toolkit().widget(control))->text();
}

QPushButton* button(MainWindow& window, Control control)
{
    return qobject_cast<QPushButton*>(window.toolkit().widget(control));
}

// Clicks `clicked` and dismisses the modal alert it shows; returns the alert's texts.
QString clickThroughAlert(QPushButton* clicked)
{
    QString shown;
    // click() does not return while the modal alert is open. The timer fires inside the alert's
    // own event loop and closes it from there; without it the test would hang.
    QTimer dismisser;
    dismisser.setInterval(10);
    QObject::connect(&dismisser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // The texts are read before accept(), as the box may be gone once it is closed.
            shown = box->text() + u" / "_s + box->informativeText();
            box->accept();
        }
    });
    dismisser.start();
    clicked->click();
    // Still a null string if the click opened no message box.
    return shown;
}

} // namespace

void TestForwardingWindow::setUpAndTestAConnection()
{
    HttpRecorder server;
    server.setResponse(200, "thanks");
    ConsoleCapture console;
    MainWindow window;
    // The relay works on the window's toolkit, so the window must exist first and be destroyed
    // last; the controller can be attached only after both are made.
    Relay relay(window.toolkit());
    window.attach(relay.controller());
    window.show();
    QSignalSpy finished(&relay.forwarder().delivery(), &HttpDelivery::requestFinished);

    // Build a URL from the server and two parameter names, copy it, test it.
    field(window, Control::tbServer)->setText(server.baseUrl() + u"/built"_s);
    field(window, Control::tbLine)->setText(u"line"_s);
    field(window, Control::tbNumber)->setText(u"phone"_s);
    button(window, Control::btnGenerateUrl)->click();
    // Only the two parameter names filled in appear in the URL, each with the variable of its
    // field.
    const QString built = server.baseUrl() + u"/built?line=%Line&phone=%Phone"_s;
    QCOMPARE(labelText(window, Control::lbGeneratedUrl), built);
    button(window, Control::btnCopyBuiltURL)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), built);
    button(window, Control::btnTestBuiltURL)->click();
    // The label changes within the click, before the service has answered.
    QCOMPARE(labelText(window, Control::lbTested), u"Sent to Built URL"_s);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(server.requests().last().target, "/built?line=01&phone=800-555-0199");

    // Paste a supplied URL from the clipboard and test it.
    const QString supplied = server.baseUrl() + u"/supplied?n=%Name&t=%Time"_s;
    QGuiApplication::clipboard()->setText(supplied);
    // This button is looked up by its object name, not through a Control value.
    QCOMPARE(
        clickThroughAlert(qobject_cast<QPushButton*>(window.findChild<QWidget*>(u"btnPaste"_s))),
        u"Success / Pasted Successful"_s);
    QCOMPARE(field(window, Control::tbSuppliedUrl)->text(), supplied);
    // Pasting also reads the parameter names back from the URL: n=%Name puts "n" in the name
    // field. The number field, "phone" until now, is emptied because this URL has no %Phone.
    QCOMPARE(field(window, Control::tbName)->text(), u"n"_s);
    QCOMPARE(field(window, Control::tbNumber)->text(), QString());
    button(window, Control::btnTestSuppliedURL)->click();
    QCOMPARE(labelText(window, Control::lbTestedSupplied), u"Sent to Supplied URL"_s);
    // Testing the supplied URL leaves exactly one of the two switches on.
    QVERIFY(window.toolkit().isOn(Control::rbPastedUrl) &&
            !window.toolkit().isOn(Control::rbCustomUrl));
    // The spy has counted since the start, so this is the second outcome in all.
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(server.requests().last().target, "/supplied?n=Jane%20Q%20Smith&t=01/01%2012:00%20PM");
    QCOMPARE(console.lines(), (QStringList{u"thanks"_s, u"thanks"_s}));

    // The customer number gives the vendor's URL.
    field(window, Control::tbCustNumber)->setText(u"12345"_s);
    // Puts the switches back to the custom URL, so that the check at the end shows that applying
    // the number changes them.
    window.toolkit().setOn(Control::rbCustomUrl, true);
    window.toolkit().setOn(Control::rbPastedUrl, false);
    button(window, Control::btnApplyCustNum)->click();
    // Customer number 12345 becomes the path part Location12345. Only the start of the URL is
    // compared, and nothing is sent to it.
    QVERIFY(field(window, Control::tbSuppliedUrl)
                ->text()
                .startsWith(u"http://"_s + vendorHost + u"/callerid/Location12345?line=%Line"_s));
    QVERIFY(window.toolkit().isOn(Control::rbPastedUrl) &&
            !window.toolkit().isOn(Control::rbCustomUrl));
}

CIDRELAY_WIDGETS_TEST_MAIN(TestForwardingWindow)
#include "tst_forwardingwindow.moc"
