// SPDX-License-Identifier: MIT
// The window's way to calls that were not delivered: the count in the status area, the
// "Resend…" list on a real ledger file with a loopback service, and the time retries last.
#include "common/console.h"
#include "forwarding/callforwarder.h"
#include "ledger/deliveryledger.h"
#include "httprecorder.h"
#include "widgets/mainwindow.h"
#include "widgets/resenddialog.h"
#include "widgetstestmain.h"
#include "window/relaystatus.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// A call whose delivery to `url` failed for `error`.
DeliveryEntry failedCall(const QString& key, const QString& phone, const QUrl& url,
                         const QString& error)
{
    DeliveryEntry entry;
    entry.key = key;
    entry.created = entry.updated = QDateTime::currentDateTimeUtc();
    entry.record = u"01 I S 0000 G A1 01/01 12:00 PM "_s + phone + u"       CALLER"_s;
    entry.url = QString::fromUtf8(url.toEncoded());
    entry.kind = DeliveryKind::PlainPost;
    entry.outcome = {1, DeliveryState::Failed, std::nullopt, error, {}};
    return entry;
}

QStringList column(QTreeWidget& list, int column)
{
    QStringList texts;
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        texts.append(list.topLevelItem(row)->text(column));
    return texts;
}

} // namespace

class TestResend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusCountsCallsNotDeliveredAndOffersTheList();
    void listResendsTheChosenOrAllAndShowsEachOutcome();
    void listFitsASmallScreenOpensAtTheNewestAndShowsWholeOutcomes();
    void retryTimeExplainsLateScreenPops();
};

void TestResend::statusCountsCallsNotDeliveredAndOffersTheList()
{
    QTemporaryDir folder;
    DeliveryLedger ledger(folder.filePath(u"deliveries.sqlite"_s));
    CallForwarder forwarder(&ledger);
    RelayStatus status;
    MainWindow window;
    window.showStatus(status);
    window.offerResend(ledger, forwarder);
    window.show();
    QVERIFY(window.resendButton().isHidden());

    status.callsNotDelivered(3);
    QVERIFY(window.statusText().contains(u"3 calls not delivered"_s));
    QVERIFY(window.resendButton().isVisible());
    status.callsNotDelivered(1);
    QVERIFY(window.statusText().contains(u"1 call not delivered"_s));

    window.resendButton().click();
    ResendDialog* dialog = window.findChild<ResendDialog*>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    dialog->reject();

    status.callsNotDelivered(0);
    QVERIFY(!window.statusText().contains(u"not delivered"_s));
    QVERIFY(window.resendButton().isHidden());
}

void TestResend::listResendsTheChosenOrAllAndShowsEachOutcome()
{
    ConsoleCapture console;
    QTemporaryDir folder;
    HttpRecorder web;
    DeliveryLedger ledger(folder.filePath(u"deliveries.sqlite"_s));
    ledger.open();
    const QUrl url = web.url(u"/in?p=1"_s);
    ledger.add(failedCall(u"key-1"_s, u"555-0101"_s, url, u"Connection refused"_s));
    ledger.add(failedCall(u"key-2"_s, u"555-0102"_s, url, u"Connection refused"_s));
    ledger.add(failedCall(u"key-3"_s, u"555-0103"_s, web.url(u"/in?p=3"_s), u"timed out"_s));
    CallForwarder forwarder(&ledger);

    ResendDialog dialog(ledger, forwarder);
    QSignalSpy listed(&dialog, &ResendDialog::listed);
    dialog.show();
    QVERIFY(listed.wait());
    QTreeWidget& list = dialog.list();
    // The newest first: time, record and last error.
    QCOMPARE(list.topLevelItemCount(), 3);
    QVERIFY(list.topLevelItem(0)->text(ResendDialog::RecordColumn).contains(u"555-0103"_s));
    QCOMPARE(column(list, ResendDialog::ErrorColumn),
             (QStringList{u"timed out"_s, u"Connection refused"_s, u"Connection refused"_s}));
    QVERIFY(!list.topLevelItem(0)->text(ResendDialog::TimeColumn).isEmpty());
    QVERIFY(!dialog.resendChosenButton().isEnabled());

    // The one chosen: answered "not now", which is no delivery.
    web.setResponse(503, "starting");
    list.topLevelItem(0)->setSelected(true);
    QVERIFY(dialog.resendChosenButton().isEnabled());
    dialog.resendChosenButton().click();
    QTRY_COMPARE(dialog.summary(), u"Delivered 0 of 1."_s);
    QCOMPARE(web.requests().size(), 1);
    QCOMPARE(web.requests().first().target, "/in?p=3");
    QCOMPARE(list.topLevelItem(0)->text(ResendDialog::OutcomeColumn), u"Not delivered"_s);
    QVERIFY(list.topLevelItem(1)->text(ResendDialog::OutcomeColumn).isEmpty());

    // All: each gets its outcome.
    web.setResponse(200, "ok");
    dialog.resendAllButton().click();
    QTRY_COMPARE(dialog.summary(), u"Delivered 3 of 3."_s);
    QCOMPARE(web.requests().size(), 4);
    QCOMPARE(column(list, ResendDialog::OutcomeColumn),
             QStringList(3, u"Delivered (status 200)"_s));

    // The same entries, now delivered, under their own keys; none is left to list.
    QSignalSpy found(&ledger, &DeliveryLedger::found);
    DeliveryQuery query;
    query.limit = 10;
    ledger.find(query);
    QVERIFY(found.wait());
    const auto entries = found.first().at(1).value<DeliveryEntries>();
    QCOMPARE(entries.size(), 3);
    for (const DeliveryEntry& entry : entries)
        QCOMPARE(entry.outcome.state, DeliveryState::Delivered);
    QCOMPARE(entries.at(2).key, u"key-3"_s);
    QCOMPARE(entries.at(2).outcome.attempts, 3);

    // Done: the buttons have nothing left to send.
    const qsizetype sent = web.requests().size();
    dialog.resendAllButton().click();
    QCOMPARE(web.requests().size(), sent);
}

void TestResend::listFitsASmallScreenOpensAtTheNewestAndShowsWholeOutcomes()
{
    ConsoleCapture console;
    QTemporaryDir folder;
    HttpRecorder web;
    DeliveryLedger ledger(folder.filePath(u"deliveries.sqlite"_s));
    ledger.open();
    // More than the list shows at once, each with the longest error the ledger writes.
    const QString interrupted = u"The relay stopped before the answer came; the request may "
                                u"have gone out, so the service may have the call."_s;
    for (int call = 0; call < 40; ++call)
        ledger.add(failedCall(u"key-%1"_s.arg(call), u"555-01%1"_s.arg(call, 2, 10, QChar(u'0')),
                              web.url(u"/in?p=%1"_s.arg(call)), interrupted));
    CallForwarder forwarder(&ledger);
    MainWindow window;
    window.show();

    ResendDialog dialog(ledger, forwarder, &window);
    QSignalSpy listed(&dialog, &ResendDialog::listed);
    dialog.show();
    QVERIFY(listed.wait());
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // It fits a screen of 640 x 480 with its frame, its buttons inside it.
    QVERIFY2(dialog.width() <= 600 && dialog.height() <= 440,
             qPrintable(u"%1 x %2"_s.arg(dialog.width()).arg(dialog.height())));
    QVERIFY(dialog.minimumSizeHint().width() <= 600 && dialog.minimumSizeHint().height() <= 440);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    for (QAbstractButton* button : buttons->buttons()) {
        const QRect inDialog(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        QVERIFY2(dialog.rect().contains(inDialog), qPrintable(button->text()));
    }

    // "The newest first", and it opens there: at the top, with the keyboard on the newest,
    // which is not chosen yet.
    QTreeWidget& list = dialog.list();
    QVERIFY(list.verticalScrollBar()->maximum() > 0);
    QCOMPARE(list.verticalScrollBar()->value(), 0);
    QTreeWidgetItem* newest = list.topLevelItem(0);
    QVERIFY(newest->text(ResendDialog::RecordColumn).contains(u"555-0139"_s));
    QCOMPARE(list.currentItem(), newest);
    QCOMPARE(list.itemAt(QPoint(1, 1)), newest);
    QVERIFY(list.selectedItems().isEmpty());

    // No column is out of sight: the list needs no sideways scrolling, a long error takes more
    // lines, and the whole texts are in the cells' tips.
    QCOMPARE(list.horizontalScrollBar()->maximum(), 0);
    QTRY_VERIFY2(list.visualItemRect(newest).height() >= 2 * list.fontMetrics().lineSpacing(),
                 qPrintable(QString::number(list.visualItemRect(newest).height())));
    QCOMPARE(newest->toolTip(ResendDialog::ErrorColumn), interrupted);
    QCOMPARE(newest->toolTip(ResendDialog::RecordColumn), newest->text(ResendDialog::RecordColumn));

    // An outcome shows whole, within the list.
    web.setResponse(200, "ok");
    newest->setSelected(true);
    dialog.resendChosenButton().click();
    QTRY_COMPARE(dialog.summary(), u"Delivered 1 of 1."_s);
    const QString outcome = newest->text(ResendDialog::OutcomeColumn);
    QCOMPARE(outcome, u"Delivered (status 200)"_s);
    QCoreApplication::processEvents();
    const QHeaderView* header = list.header();
    const int column = ResendDialog::OutcomeColumn;
    QVERIFY2(header->sectionSize(column) >= list.fontMetrics().horizontalAdvance(outcome),
             qPrintable(QString::number(header->sectionSize(column))));
    QVERIFY2(header->sectionViewportPosition(column) + header->sectionSize(column) <=
                 list.viewport()->width(),
             qPrintable(u"%1 + %2 of %3"_s.arg(header->sectionViewportPosition(column))
                            .arg(header->sectionSize(column))
                            .arg(list.viewport()->width())));
}

void TestResend::retryTimeExplainsLateScreenPops()
{
    MainWindow window;
    QSpinBox& box = window.retryForBox();
    QCOMPARE(box.value(), 0);
    QCOMPARE(box.text(), u"never"_s);
    QVERIFY(box.toolTip().contains(u"pops up on the counter's screen"_s));
    QLabel* label = nullptr;
    for (QLabel* candidate : window.findChildren<QLabel*>())
        if (candidate->buddy() == &box)
            label = candidate;
    QVERIFY(label);
    QVERIFY(label->text().contains(u"failed deliveries"_s));

    QSignalSpy changed(&window, &MainWindow::retryForChanged);
    window.setRetryForMinutes(5);
    // Put there from the settings: no change of the user's.
    QCOMPARE(changed.size(), 0);
    QCOMPARE(window.retryForMinutes(), 5);
    box.setValue(10);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toInt(), 10);
}

CIDRELAY_WIDGETS_TEST_MAIN(TestResend)
#include "tst_resend.moc"
