// SPDX-License-Identifier: MIT
// Standard output lines and their capture in tests.
#include "common/console.h"
#include "testenvironment.h"

#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

// Checks that a capture takes the printed lines while it is the innermost one, and that lines
// printed from several threads at once arrive complete and in full number.
class TestConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void capturesNest();
    void linesFromManyThreadsStayWhole();
};

void TestConsole::capturesNest()
{
    ConsoleCapture outer;
    printLine(u"one"_s);
    {
        ConsoleCapture inner;
        printLine(u"two"_s);
        QCOMPARE(inner.lines(), QStringList{u"two"_s});
    }
    // The outer capture takes over again when the inner one goes.
    printLine(u"three"_s);
    QCOMPARE(outer.lines(), (QStringList{u"one"_s, u"three"_s}));
}

void TestConsole::linesFromManyThreadsStayWhole()
{
    ConsoleCapture capture;
    constexpr int threads = 4;
    constexpr int perThread = 500;
    QList<QThread*> writers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        writers.append(QThread::create([t] {
            for (int i = 0; i < perThread; ++i)
                printLine(u"thread %1 line %2"_s.arg(t).arg(i));
        }));
        writers.last()->start();
    }
    for (QThread* writer : writers) {
        // A QThread must have finished before it is deleted; the time limit keeps a stuck writer
        // from hanging the test.
        QVERIFY(writer->wait(30000));
        delete writer;
    }
    const QStringList lines = capture.lines();
    QCOMPARE(lines.size(), threads * perThread);
    // The space after the number ends the match, so thread 1 would not also count thread 10.
    for (int t = 0; t < threads; ++t)
        QCOMPARE(lines.filter(u"thread %1 "_s.arg(t)).size(), perThread);
}

CIDRELAY_TEST_MAIN(TestConsole)
#include "tst_console.moc"
