// SPDX-License-Identifier: MIT
#include "calllog/dbmanager.h"
#include "common/console.h"
#include "recordingtoolkit.h"
#include "relayharness.h"
#include "testenvironment.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Drives a view controller over a recording toolkit and a call log file on disk, then compares the
// text left in the log view and the lines printed to standard output. Before each test, init()
// deletes the database file and builds a fresh harness, so a test starts without a log and makes
// the state it needs: seeded calls, an empty file or no file. Console capture begins after that
// setup, so only the lines of the step under test are compared.
void putEmptyFileAtDatabasePath()
{
    // SQLite accepts a file of zero bytes as a database without tables, so a query fails for want
    // of its table and not because the file is unreadable.
    QFile file(*DBManager::shared().pathToDatabase);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the database file");
}

} // namespace

// The log view, against the shared call log in the test environment's Documents folder.
class TestLogView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row.
    void init();

    void appendedLinesEndWithCrLf();
    void fillShowsNewestAtTheBottom_data();
    void fillShowsNewestAtTheBottom();
    void fillFromUnreadableLogShowsNothing_data();
    void fillFromUnreadableLogShowsNothing();
    void clearEmptiesViewAndTable();
    void clearEmptiesViewEvenWhenDeleteFails_data();
    void clearEmptiesViewEvenWhenDeleteFails();

private:
    RecordingToolkit m_toolkit;
    // Declared after m_toolkit, so it is destroyed before the toolkit it was built on.
    std::unique_ptr<RelayHarness> m_harness;
    // Taken from m_harness, so init() must set it again whenever it replaces the harness.
    ViewController* m_controller = nullptr;
};

void TestLogView::init()
{
    const QString path = *DBManager::shared().pathToDatabase;
    // The result is ignored because the file may not exist yet; the check below is what counts.
    QFile::remove(path);
    QVERIFY(!QFile::exists(path));
    // The toolkit lives through all tests, so its text would otherwise carry over from the one
    // before.
    m_toolkit.logView.clear();
    m_harness = std::make_unique<RelayHarness>(m_toolkit);
    m_controller = &m_harness->controller();
}

void TestLogView::appendedLinesEndWithCrLf()
{
    m_controller->appendToLog(u"01 N             06/18 10:30:45"_s);
    // An empty line still gets its own line end.
    m_controller->appendToLog(QString());
    m_controller->appendToLog(u"02 I E 0000 G A1 06/18 10:31 AM 770-555-1212   O'BRIEN"_s);
    QCOMPARE(m_toolkit.logView, u"01 N             06/18 10:30:45\r\n"
                                u"\r\n"
                                u"02 I E 0000 G A1 06/18 10:31 AM 770-555-1212   O'BRIEN\r\n"_s);
}

void TestLogView::fillShowsNewestAtTheBottom_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("oldestShown");
    // With nothing stored the loop runs from 1 to 0, that is not at all, and the view must stay
    // empty.
    QTest::newRow("empty log") << 0 << 1;
    QTest::newRow("a few calls") << 3 << 1;
    // The view takes the newest 25: of 30 calls, 6 to 30 are shown and 1 to 5 are left out.
    QTest::newRow("more than 25 calls") << 30 << 6;
}

void TestLogView::fillShowsNewestAtTheBottom()
{
    QFETCH(int, stored);
    QFETCH(int, oldestShown);
    seedCallLog(DBManager::shared(), stored);
    ConsoleCapture console;
    m_controller->fillLogFromDatabase();

    QString expected;
    for (int call = oldestShown; call <= stored; ++call)
        expected += seededCallLine(call) + u"\r\n"_s;
    QCOMPARE(m_toolkit.logView, expected);
    QCOMPARE(console.lines(), QStringList());

    // Live lines follow below the newest logged call.
    m_controller->appendToLog(u"live"_s);
    QVERIFY(m_toolkit.logView.endsWith(expected + u"live\r\n"_s));
}

void TestLogView::fillFromUnreadableLogShowsNothing_data()
{
    QTest::addColumn<bool>("fileWithoutTable");
    QTest::addColumn<QStringList>("printed");
    QTest::newRow("no database file") << false << QStringList();
    // A missing file is passed over in silence, while a file that lacks the table is reported.
    QTest::newRow("file without the table") << true << QStringList{u"Get resultset failed."_s};
}

void TestLogView::fillFromUnreadableLogShowsNothing()
{
    QFETCH(bool, fileWithoutTable);
    QFETCH(QStringList, printed);
    if (fileWithoutTable)
        putEmptyFileAtDatabasePath();
    // Text put there beforehand shows that a failed fill leaves the view untouched, neither
    // clearing nor adding to it.
    m_toolkit.logView = u"left by the layout"_s;
    ConsoleCapture console;
    m_controller->fillLogFromDatabase();
    QCOMPARE(m_toolkit.logView, u"left by the layout"_s);
    QCOMPARE(console.lines(), printed);
}

void TestLogView::clearEmptiesViewAndTable()
{
    seedCallLog(DBManager::shared(), 2);
    m_controller->fillLogFromDatabase();
    QVERIFY(!m_toolkit.logView.isEmpty());

    ConsoleCapture console;
    m_controller->btnClearLog_click();
    // The view at once; the table in the call log's turn.
    QCOMPARE(m_toolkit.logView, QString());
    QTRY_COMPARE(console.lines(), QStringList{u"Log cleared."_s});
    // Read only after the line above has appeared, since before that the delete may still be
    // pending.
    QCOMPARE(DBManager::shared().loadLatestCalls(25), QStringList());

    m_controller->appendToLog(u"next"_s);
    QCOMPARE(m_toolkit.logView, u"next\r\n"_s);
}

void TestLogView::clearEmptiesViewEvenWhenDeleteFails_data()
{
    QTest::addColumn<bool>("fileWithoutTable");
    QTest::addColumn<QStringList>("printed");
    QTest::newRow("no database file") << false << QStringList{u"Failed to clear log."_s};
    // The failed statement comes first, then SQLite's reason, then the outcome; the order is
    // compared too.
    QTest::newRow("file without the table")
        << true
        << QStringList{u"Query Failed: DELETE FROM calls;"_s,
                       u"SQLite error 1 (SQL logic error): no such table: calls"_s,
                       u"Failed to clear log."_s};
}

void TestLogView::clearEmptiesViewEvenWhenDeleteFails()
{
    QFETCH(bool, fileWithoutTable);
    QFETCH(QStringList, printed);
    if (fileWithoutTable)
        putEmptyFileAtDatabasePath();
    m_controller->appendToLog(u"live"_s);
    ConsoleCapture console;
    m_controller->btnClearLog_click();
    // Checked before waiting for the printed lines, so the view is seen to empty without regard to
    // how the delete ends.
    QCOMPARE(m_toolkit.logView, QString());
    QTRY_COMPARE(console.lines(), printed);
}

CIDRELAY_TEST_MAIN(TestLogView)
#include "tst_logview.moc"
