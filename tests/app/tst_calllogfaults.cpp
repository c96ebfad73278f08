// SPDX-License-Identifier: MIT
// The call log under faults, with cidrelayd as a real process: a full disk, the file deleted,
// replaced by one that is no database, a read-only file system, a lock held by another program,
// and the end while a lock is held. The call log's folder is a small file system of the test's
// own, in a mount namespace of the test's own.
#include "calllog/spoolfile.h"
#include "httprecorder.h"
#include "program.h"
#include "sqlitefiles.h"
#include "testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sched.h>
#include <sys/mount.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray folderOptions = "size=4m,mode=0700";

QString name(int record)
{
    return u"CALLER %1"_s.arg(record);
}

QStringList names(int from, int to)
{
    QStringList result;
    for (int record = from; record < to; ++record)
        result.append(name(record));
    return result;
}

// Each record prints exactly one of the two lines of its row.
qsizetype outcomeLines(const QString& output)
{
    const QStringList lines = output.split(u'\n');
    return lines.count(u"Inserted to log."_s) + lines.count(u"Failed to insert to log."_s);
}

} // namespace

class TestCallLogFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void everyRecordEndsUpInTheCallLog_data();
    void everyRecordEndsUpInTheCallLog();
    void endUnderAHeldLockKeepsEveryRecord();

private:
    QString documents() const { return m_home->filePath(u"Documents"_s); }
    QString callLog() const { return documents() + u"/database.sqlite"_s; }
    QString spoolFile() const
    {
        return m_home->filePath(u".local/state/cidrelay/calllog-spool.jsonl"_s);
    }
    // Starts cidrelayd, forwarding to the recorder, and waits until it listens.
    void startService(Program& service);
    // Sends the records `from` to `to` - 1, a few at a time, so the kernel drops none.
    void send(int from, int to);
    QStringList storedNames() const;
    bool remount(unsigned long flags) const;

    std::unique_ptr<QTemporaryDir> m_home;
    QProcessEnvironment m_environment;
    quint16 m_port = 0;
    std::unique_ptr<HttpRecorder> m_web;
};

void TestCallLogFaults::initTestCase()
{
    // Mounts made from here on are this test's alone and go with it.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
        QSKIP(qPrintable(u"the kernel refuses a mount namespace of the test's own (%1); these "
                         u"faults need root or CAP_SYS_ADMIN"_s.arg(
                             QString::fromLocal8Bit(std::strerror(errno)))));
}

void TestCallLogFaults::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_home->path()).mkdir(u"Documents"_s));
    QVERIFY2(::mount("tmpfs", QFile::encodeName(documents()).constData(), "tmpfs", 0,
                     folderOptions.constData()) == 0,
             std::strerror(errno));
    m_port = freeUdpPort();
    m_web = std::make_unique<HttpRecorder>();
    m_environment = serviceEnvironment(m_home->path());
}

void TestCallLogFaults::cleanup()
{
    ::umount2(QFile::encodeName(documents()).constData(), MNT_DETACH);
    m_web.reset();
    m_home.reset();
}

void TestCallLogFaults::startService(Program& service)
{
    const QString settings = m_home->filePath(u"service.conf"_s);
    QFile file(settings);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\nusing_supplied_url=true\nusing_deluxe_unit=true\nsupplied_url=\"" +
               m_web->baseUrl().toUtf8() + "/in?n=%Name\"\n");
    file.close();
    service.start(QStringLiteral(CIDRELAYD_PATH),
                  {u"--settings"_s, settings, u"--port"_s, QString::number(m_port)});
    QTRY_VERIFY2(service.output().contains(u"Listening for caller-ID records"_s),
                 qPrintable(service.output()));
}

void TestCallLogFaults::send(int from, int to)
{
    QUdpSocket socket;
    for (int record = from; record < to; ++record) {
        socket.writeDatagram("^^<U>000001$01 I S 0000 G A1 01/01 12:00 PM 555-0100       " +
                                 name(record).toLatin1() + "\r\n",
                             QHostAddress::LocalHost, m_port);
        if (record % 50 == 49)
            QThread::msleep(5);
    }
}

QStringList TestCallLogFaults::storedNames() const
{
    QStringList result;
    const auto rows = rowsIfAny(callLog(), u"SELECT Name FROM calls ORDER BY id;"_s);
    for (const auto& row : rows.value_or(QList<QList<std::optional<QString>>>()))
        result.append(row.value(0).value_or(QString()));
    return result;
}

bool TestCallLogFaults::remount(unsigned long flags) const
{
    return ::mount("tmpfs", QFile::encodeName(documents()).constData(), "tmpfs", MS_REMOUNT | flags,
                   folderOptions.constData()) == 0;
}

void TestCallLogFaults::everyRecordEndsUpInTheCallLog_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("count");
    // The first record in the call log at the end: those before went with a file removed.
    QTest::addColumn<int>("first");
    QTest::newRow("disk full, then freed") << u"full"_s << 500 << 0;
    QTest::newRow("file deleted") << u"deleted"_s << 200 << 10;
    QTest::newRow("file replaced by one that is no database") << u"replaced"_s << 200 << 10;
    QTest::newRow("read-only, then writable again") << u"read-only"_s << 100 << 0;
    QTest::newRow("exclusive lock held 8 s during a burst") << u"locked"_s << 2060 << 0;
}

void TestCallLogFaults::everyRecordEndsUpInTheCallLog()
{
    QFETCH(QString, fault);
    QFETCH(int, count);
    QFETCH(int, first);
    Program service(m_environment);
    startService(service);
    send(0, 10);
    QTRY_COMPARE(storedNames(), names(0, 10));

    std::unique_ptr<LockHolder> lock;
    const QString filler = documents() + u"/filler"_s;
    if (fault == u"full"_s) {
        QFile file(filler);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (file.write(block) == block.size()) {
        }
    } else if (fault == u"deleted"_s) {
        QVERIFY(QFile::remove(callLog()));
    } else if (fault == u"replaced"_s) {
        QFile garbage(documents() + u"/garbage"_s);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, '#').prepend("not a call log\n"));
        garbage.close();
        // In one step, as a program that saves its own file there would.
        QCOMPARE(std::rename(QFile::encodeName(garbage.fileName()).constData(),
                             QFile::encodeName(callLog()).constData()),
                 0);
    } else if (fault == u"read-only"_s) {
        // Busy while the relay has the file open for writing.
        QTRY_VERIFY(remount(MS_RDONLY));
    } else {
        lock = std::make_unique<LockHolder>(callLog(), "BEGIN EXCLUSIVE;", 8s);
    }
    send(10, 10 + count);

    if (fault == u"full"_s || fault == u"read-only"_s) {
        // Every record has had its try and waits.
        QTRY_COMPARE_WITH_TIMEOUT(outcomeLines(service.output()), 10 + count, 30000);
        QVERIFY2(service.output().contains(u"Records wait for the call log: "_s),
                 qPrintable(service.output()));
        QCOMPARE(storedNames(), names(0, 10));
        if (fault == u"full"_s)
            QVERIFY(QFile::remove(filler));
        else
            QTRY_VERIFY(remount(0));
    }
    QTRY_COMPARE_WITH_TIMEOUT(storedNames(), names(first, 10 + count), 60000);

    service.signal(SIGTERM);
    QVERIFY(service.process().waitForFinished(30000));
    QCOMPARE(service.process().exitCode(), 0);
    // In order, each once, and each record said once what became of its row.
    QCOMPARE(storedNames(), names(first, 10 + count));
    QCOMPARE(outcomeLines(service.output()), 10 + count);
    QVERIFY(!QFile::exists(spoolFile()));
    if (fault == u"replaced"_s) {
        const QStringList aside =
            QDir(documents()).entryList({u"database.sqlite.broken-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile moved(documents() + u'/' + aside.first());
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QVERIFY(moved.readAll().startsWith("not a call log"));
    }
    if (fault != u"locked"_s)
        QVERIFY2(service.output().contains(u"The call log took the "_s),
                 qPrintable(service.output()));
}

void TestCallLogFaults::endUnderAHeldLockKeepsEveryRecord()
{
    constexpr int waiting = 100;
    {
        Program service(m_environment);
        startService(service);
        send(0, 5);
        QTRY_COMPARE(storedNames(), names(0, 5));
        // Another program holds the call log far longer than the end may take.
        LockHolder lock(callLog(), "BEGIN EXCLUSIVE;", 60s);
        send(5, 5 + waiting);
        // Every record has been handled: its request has arrived.
        QTRY_COMPARE(m_web->requests().size(), 5 + waiting);

        QElapsedTimer end;
        end.start();
        service.signal(SIGTERM);
        // The end does not wait for the lock: it comes long before the lock goes, within the
        // time the service manager gives it (how long it takes is stopbench's to measure).
        QVERIFY(service.process().waitForFinished(30000));
        qInfo("the end took %lld ms", end.elapsed());
        QCOMPARE(service.process().exitCode(), 0);
        QVERIFY(lock.holding());

        // Every waiting record in the spool file and in a line of its own, in order.
        QStringList kept;
        for (const LoggedCall& call : SpoolFile(spoolFile()).read())
            kept.append(call.name);
        QCOMPARE(kept, names(5, 5 + waiting));
        QCOMPARE(QFile(spoolFile()).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);
        QStringList printed;
        for (const QString& line : service.output().split(u'\n'))
            if (line.startsWith(u"Not written to the call log; kept for the next start: "_s))
                printed.append(line.section(u"\"Name\":\""_s, 1).section(u'"', 0, 0));
        QCOMPARE(printed, names(5, 5 + waiting));
    }
    QCOMPARE(storedNames(), names(0, 5));

    // The next start writes them all, before any other record.
    Program service(m_environment);
    startService(service);
    send(5 + waiting, 6 + waiting);
    QTRY_COMPARE(storedNames(), names(0, 6 + waiting));
    QVERIFY(!QFile::exists(spoolFile()));
    // The line comes after the write that the rows show.
    QTRY_VERIFY(service.output().contains(u"The call log took the 100 records that waited."_s));
    service.signal(SIGTERM);
    QVERIFY(service.process().waitForFinished(30000));
    QCOMPARE(service.process().exitCode(), 0);
}

CIDRELAY_TEST_MAIN(TestCallLogFaults)
#include "tst_calllogfaults.moc"
