// SPDX-License-Identifier: MIT
#include "app/relay.h"
#include "calllog/dbmanager.h"
#include "common/console.h"
#include "widgets/mainwindow.h"
#include "widgetstestmain.h"

#include <QListView>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

// The clear-log button of the real window reaches the call log and the log view.
class TestClearLogButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clickClearsLogAndView();
};

// The window and its toolkit are joined to a relay and its controller, so one click is followed
// through to its results: the question asked, the view, the console line and the rows left in the
// shared database.
void TestClearLogButton::clickClearsLogAndView()
{
    MainWindow window;
    Relay relay(window.toolkit());
    window.attach(relay.controller());
    ConsoleCapture console;
    DBManager::shared().createDatabase();
    DBManager::shared().insertCall(u"06/18 10:30 AM"_s, u"01"_s, u"I"_s, u"E"_s, u"0012"_s, u"G"_s,
                                   u"A"_s, u"770-555-1212"_s, u"SMITH JOHN"_s);
    relay.controller().fillLogFromDatabase();
    auto* view = qobject_cast<QListView*>(window.toolkit().widget(Control::stv_log));
    QVERIFY(shownLines(view).join(u'\n').contains(u"SMITH JOHN"_s));

    auto* button = window.findChild<QPushButton*>(u"btnClearLog"_s);
    QVERIFY(button);
    // Once the user confirms that the calls go.
    QString question;
    QString defaultButton;
    // The answer is arranged before the click because the question comes up while the click is
    // handled; the text is compared as soon as mouseClick returns.
    answerNextMessageBox(&window, u"Delete"_s, question, defaultButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(question, u"Delete all 1 call from the call log? This cannot be undone."_s);
    QCOMPARE(shownLines(view), QStringList());
    // The view has to be empty once the click returns, but this line is polled for, so it may
    // arrive later.
    QTRY_COMPARE(console.lines().last(), u"Log cleared."_s);
    QCOMPARE(DBManager::shared().loadLatestCalls(25), QStringList());
}

CIDRELAY_WIDGETS_TEST_MAIN(TestClearLogButton)
#include "tst_clearlogbutton.moc"
