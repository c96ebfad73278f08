// SPDX-License-Identifier: MIT
// The log view of the real window marks each call with what became of it: delivered, not
// delivered, or not forwarded at all, by colour and in words, its text as it came. Calls that
// were not forwarded count as not delivered and are delivered by a resend once the URL works.
#include "app/relay.h"
#include "common/console.h"
#include "forwarding/httpdelivery.h"
#include "httprecorder.h"
#include "ledger/deliveryledger.h"
#include "widgets/mainwindow.h"
#include "widgets/resenddialog.h"
#include "widgets/warningcolour.h"
#include "widgetstestmain.h"
#include "window/relaystatus.h"

#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

using namespace Qt::StringLiterals;

class TestLogMarks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void callsAreMarkedWithTheirOutcome();
};

namespace {

// The record of a call from `phone`, as the log view shows it.
QString callRecord(const QString& phone)
{
    return u"01 I S 0000 G A1 01/01 12:00 PM "_s + phone + u"       JANE DOE"_s;
}

// What the line at `row` says of its call, and whether in the warning colour.
QString markOf(QListView& log, int row)
{
    const QModelIndex line = log.model()->index(row, 0);
    const QColor warning = warningColourOn(log.palette().color(QPalette::Base));
    const QVariant colour = line.data(Qt::ForegroundRole);
    const QString words = line.data(Qt::AccessibleDescriptionRole).toString();
    if (!colour.isValid())
        return words;
    return colour.value<QColor>() == warning ? u"warning: "_s + words : u"other colour: "_s + words;
}

} // namespace

void TestLogMarks::callsAreMarkedWithTheirOutcome()
{
    ConsoleCapture console;
    HttpRecorder web;
    MainWindow window;
    RelaySetup setup;
    setup.port = 0;
    Relay relay(window.toolkit(), std::move(setup));
    window.attach(relay.controller());
    window.showStatus(relay.relayStatus());
    relay.controller().startListening();
    QVERIFY(relay.port() != 0);
    window.show();
    WidgetsToolkit& controls = window.toolkit();
    auto* log = qobject_cast<QListView*>(controls.widget(Control::stv_log));
    const QString url = web.baseUrl() + u"/in?p=%Phone"_s;
    controls.setOn(Control::rbPastedUrl, true);
    controls.setText(Control::tbSuppliedUrl, url);
    QSignalSpy recorded(&relay.forwarder().delivery(), &HttpDelivery::recorded);
    QUdpSocket unit;
    const auto call = [&](const QString& phone) {
        const QByteArray datagram = "^^<U>000042$" + callRecord(phone).toLatin1() + "\r\n";
        QCOMPARE(unit.writeDatagram(datagram, QHostAddress::LocalHost, relay.port()),
                 datagram.size());
        QTRY_VERIFY(shownLines(log).contains(callRecord(phone)));
    };

    // Delivered, refused with 503, and not forwarded since the URL is empty.
    call(u"555-0101"_s);
    QTRY_COMPARE(recorded.count(), 1);
    web.setResponse(503, "busy");
    call(u"555-0102"_s);
    QTRY_COMPARE(recorded.count(), 2);
    controls.setText(Control::tbSuppliedUrl, QString());
    call(u"555-0103"_s);

    // Each line reads as the record came; its mark stands beside it.
    QCOMPARE(shownLines(log), (QStringList{callRecord(u"555-0101"_s), callRecord(u"555-0102"_s),
                                           callRecord(u"555-0103"_s)}));
    QCOMPARE(markOf(*log, 0), u"Delivered: the service answered with status 200."_s);
    QCOMPARE(markOf(*log, 1), u"warning: Not delivered: The service answered with status 503."_s);
    QCOMPARE(markOf(*log, 2), u"warning: Not forwarded: the supplied URL is empty."_s);
    QCOMPARE(log->model()->index(2, 0).data(Qt::ToolTipRole).toString(),
             u"Not forwarded: the supplied URL is empty."_s);
    QCOMPARE(web.requests().size(), 2);

    // Both count as not delivered, and the window offers them.
    QTRY_COMPARE(relay.relayStatus().notDeliveredCount(), 2);
    QVERIFY(window.statusText().contains(u"2 calls not delivered"_s));

    // Once the URL works, the resend builds the unforwarded call's request from it.
    web.setResponse(200, "ok");
    controls.setText(Control::tbSuppliedUrl, web.baseUrl() + u"/now?phone=%Phone&line=%Line"_s);
    ResendDialog dialog(*relay.deliveryLedger(), relay.forwarder(), &window);
    QSignalSpy listed(&dialog, &ResendDialog::listed);
    dialog.show();
    QVERIFY(listed.wait());
    dialog.resendAllButton().click();
    QTRY_COMPARE(dialog.summary(), u"Delivered 2 of 2."_s);
    QCOMPARE(web.requests().size(), 4);
    QStringList targets;
    for (const HttpRecorder::Request& request : web.requests().mid(2))
        targets.append(QString::fromLatin1(request.target));
    QVERIFY2(targets.contains(u"/in?p=555-0102%20%20%20%20%20%20%20"_s),
             qPrintable(targets.join(u' ')));
    QVERIFY2(targets.contains(u"/now?phone=555-0103%20%20%20%20%20%20%20&line=01"_s),
             qPrintable(targets.join(u' ')));

    // The lines follow, and nothing is left to resend.
    QTRY_COMPARE(markOf(*log, 2), u"Delivered: the service answered with status 200."_s);
    QCOMPARE(markOf(*log, 1), u"Delivered: the service answered with status 200."_s);
    QTRY_COMPARE(relay.relayStatus().notDeliveredCount(), 0);
    QCOMPARE(shownLines(log).last(), callRecord(u"555-0103"_s));
    relay.finish();
}

CIDRELAY_WIDGETS_TEST_MAIN(TestLogMarks)
#include "tst_logmarks.moc"
