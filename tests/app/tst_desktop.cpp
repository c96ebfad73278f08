// SPDX-License-Identifier: MIT
// The window application as a desktop installs and starts it, as real processes on the
// offscreen platform: one copy per user, a close that never hangs, help and version without a
// display, one line that names cidrelayd where no desktop session can be reached, and the
// installed files.
#include "app/showwindowrequests.h"
#include "httprecorder.h"
#include "program.h"
#include "testenvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString cidrelay = QStringLiteral(CIDRELAY_PATH);

// The user's runtime folder in the test's home, where the copy that runs is reached.
QString runtimeFolder(const QString& home)
{
    const QString folder = home + u"/runtime"_s;
    QDir().mkpath(folder);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

// The local socket through which a start reaches the copy that runs in `home`.
QString showRequestSocket(const QString& home)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder(home)));
    const QString name =
        ShowWindowRequests::serverName(home + u"/.config/cidrelay/cidrelay.lock"_s);
    qputenv("XDG_RUNTIME_DIR", saved);
    return name;
}

// The window application in a home of its own.
class Window
{
public:
    Window(const QString& home, const QString& bus)
    {
        QProcessEnvironment environment;
        environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        environment.insert(u"HOME"_s, home);
        environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus);
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtimeFolder(home));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        });
    }
    ~Window()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    void start(const QStringList& arguments = {}, const QString& program = cidrelay)
    {
        m_process.start(program, arguments);
    }
    void terminate()
    {
        if (m_process.state() == QProcess::Running && m_process.processId() > 0)
            ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    }
    // Waits until the window has printed `text`, and returns the moment it has: what the test
    // does next lands as close behind the line as it can.
    bool waitForOutput(const QString& text, int timeout)
    {
        QDeadlineTimer deadline(timeout);
        while (!m_output.contains(text)) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
                return false;
        }
        return true;
    }
    QProcess& process() { return m_process; }
    QString output() const { return m_output; }

private:
    QProcess m_process;
    QString m_output;
};

// Whether Qt's platform plugin `name` is installed where this Qt looks for it.
bool platformPluginInstalled(const QString& name)
{
    const QStringList folders = QCoreApplication::libraryPaths();
    return std::any_of(folders.cbegin(), folders.cend(), [&](const QString& folder) {
        return !QDir(folder + u"/platforms"_s)
                    .entryList({u"libq"_s + name + u".so"_s}, QDir::Files)
                    .isEmpty();
    });
}

// Starts the window in `home` on the platform `platform`, with `display` as its X11 display
// (none when empty), no Wayland display and no session bus, as over ssh on a machine without a
// desktop. Should it abort, it leaves no core file behind.
void startWithoutDesktop(QProcess& window, const QString& home, const QString& platform,
                         const QString& display)
{
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, platform);
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
    if (!display.isEmpty())
        environment.insert(u"DISPLAY"_s, display);
    window.setProcessEnvironment(environment);
    window.setChildProcessModifier([] {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    window.start(cidrelay);
}

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void secondCopyLeavesTheFirstAndTheSettingsAlone();
    void silentCopyGetsTheWarningBox();
    void startDuringTheDrainWaitsAndRuns();
    void closeDoesNotWaitForAStoreThatHangs();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void withoutADesktopOneLineNamesTheService_data();
    void withoutADesktopOneLineNamesTheService();
    void aPlatformPluginThatIsMissingIsToldByQt();
    void installedFilesValidate();
    void changesSurviveAPowerCutSoonAfter();
    void filesAreTheUsersAlone();
    void aSignalAtAnyPointOfStartOrEndEndsTheWindow_data();
    void aSignalAtAnyPointOfStartOrEndEndsTheWindow();

private:
    // cidrelayd in `home`, on a port of its own, once it listens.
    bool startService(QProcess& service, const QString& home);

    std::unique_ptr<QTemporaryDir> m_home;
    QString m_settings;
    const QString noBus = u"unix:path=/nonexistent/bus"_s;
};

void TestDesktop::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_settings = m_home->filePath(u".config/cidrelay/cidrelay.conf"_s);
}

bool TestDesktop::startService(QProcess& service, const QString& home)
{
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    service.setProcessEnvironment(environment);
    service.setProcessChannelMode(QProcess::MergedChannels);
    // A port of its own: only the call log is shared.
    service.start(QStringLiteral(CIDRELAYD_PATH), {u"--port"_s, u"0"_s});
    QByteArray output;
    const bool listening = QTest::qWaitFor(
        [&] {
            output += service.readAll();
            return output.contains("Listening for caller-ID records") ||
                   service.state() == QProcess::NotRunning;
        },
        20000);
    return listening && service.state() == QProcess::Running;
}

void TestDesktop::secondCopyLeavesTheFirstAndTheSettingsAlone()
{
    QDir().mkpath(QFileInfo(m_settings).path());
    QFile settings(m_settings);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(
        "[General]\nusing_supplied_url=true\nsupplied_url=\"http://pos.example/?l=%Line\"\n"
        "server=\"kept as it is\"\n");
    settings.close();
    const QByteArray before = fileContent(m_settings);

    Window first(m_home->path(), noBus);
    first.start();
    QVERIFY(first.process().waitForStarted());
    // The first copy holds the lock once it has made its call log.
    QTRY_VERIFY(QFile::exists(m_home->filePath(u"Documents/database.sqlite"_s)));

    QTRY_VERIFY(QFile::exists(showRequestSocket(m_home->path())));

    Window second(m_home->path(), noBus);
    QElapsedTimer ending;
    ending.start();
    second.start();
    // The second copy asks the first to show its window and ends by itself at once, saying
    // why, with a status that says so.
    QVERIFY(second.process().waitForFinished(10000));
    const qint64 took = ending.elapsed();
    QVERIFY2(second.output().contains(u"cidrelay is already running for this user"_s),
             qPrintable(second.output()));
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 1);
    QTRY_VERIFY2(first.output().contains(
                     u"A second start of cidrelay asked for this window: it is shown."_s),
                 qPrintable(first.output()));
    qInfo("the second start ended after %lld ms", took);
    QCOMPARE(fileContent(m_settings), before);
    QCOMPARE(first.process().state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.process().waitForFinished(10000));
    QCOMPARE(first.process().exitCode(), 0);
}

void TestDesktop::silentCopyGetsTheWarningBox()
{
    // A copy that holds the lock and takes the request but never answers, as a hung one would.
    QDir().mkpath(QFileInfo(m_settings).path());
    QLockFile lock(m_home->filePath(u".config/cidrelay/cidrelay.lock"_s));
    QVERIFY(lock.tryLock(0));
    QLocalServer hung;
    hung.setMaxPendingConnections(1);
    QVERIFY(hung.listen(showRequestSocket(m_home->path())));

    Window second(m_home->path(), noBus);
    second.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        second.output().contains(u"cidrelay is already running for this user"_s), 20000);
    // Its message waits in a window; ending it ends the copy, with a status that says so.
    QCOMPARE(second.process().state(), QProcess::Running);
    second.terminate();
    QVERIFY(second.process().waitForFinished(10000));
    QCOMPARE(second.process().exitCode(), 1);
    QVERIFY(!QFile::exists(m_settings));
}

void TestDesktop::startDuringTheDrainWaitsAndRuns()
{
    {
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::LocalHost, 3520))
            QSKIP("UDP port 3520 is taken on this machine");
    }
    // A web service that takes the request and never answers: the ending copy gives it its
    // full time.
    HttpRecorder service;
    service.setSilent(true);
    QDir().mkpath(QFileInfo(m_settings).path());
    QFile settings(m_settings);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nusing_supplied_url=true\nsupplied_url=\"" +
                   service.baseUrl().toUtf8() + "/in?phone=%Phone\"\n");
    settings.close();
    const QString socket = showRequestSocket(m_home->path());

    Window first(m_home->path(), noBus);
    first.start();
    QTRY_VERIFY(QFile::exists(socket));
    // Sent until the copy listens; the copies after the first are repeats it drops.
    QUdpSocket unit;
    QVERIFY(QTest::qWaitFor(
        [&] {
            unit.writeDatagram(
                "^^<U>000042$01 I S 0000 G A1 01/01 12:00 PM 555-0100       JANE DOE\r\n",
                QHostAddress::LocalHost, 3520);
            return QTest::qWaitFor([&] { return !service.requests().isEmpty(); }, 200);
        },
        20000));
    QCOMPARE(service.requests().size(), 1);
    first.terminate();
    // It stops answering as it starts to end.
    QTRY_VERIFY(!QFile::exists(socket));
    QCOMPARE(first.process().state(), QProcess::Running);

    Window second(m_home->path(), noBus);
    second.start();
    QTRY_VERIFY2(second.output().contains(u"Another copy of cidrelay is ending"_s),
                 qPrintable(second.output()));
    QVERIFY(first.process().waitForFinished(20000));
    QCOMPARE(first.process().exitCode(), 0);
    QVERIFY(first.output().contains(u"no answer before shutdown."_s));
    // Then the second one runs: it answers at the same place.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 20000);
    QCOMPARE(second.process().state(), QProcess::Running);
    QVERIFY(!second.output().contains(u"already running"_s));
    second.terminate();
    QVERIFY(second.process().waitForFinished(10000));
    QCOMPARE(second.process().exitCode(), 0);
}

void TestDesktop::closeDoesNotWaitForAStoreThatHangs()
{
    // A session bus that takes every connection and never answers, as on a desktop whose
    // credential store hangs.
    QLocalServer silentBus;
    const QString busPath = m_home->filePath(u"silent-bus"_s);
    QVERIFY(silentBus.listen(busPath));
    Window window(m_home->path(), u"unix:path="_s + busPath);
    window.start();
    QTRY_VERIFY(QFile::exists(m_home->filePath(u"Documents/database.sqlite"_s)));
    window.terminate();
    // With no password to save, the store is not asked at all: the window never connects to
    // the bus, and ends well before a call on it would give up (25 s).
    QVERIFY(window.process().waitForFinished(20000));
    QCOMPARE(window.process().exitCode(), 0);
    QVERIFY(!silentBus.hasPendingConnections());
    QVERIFY(QFile::exists(m_settings));
    QVERIFY(!window.output().contains(u"Credential store"_s));
}

void TestDesktop::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");
    QTest::newRow("--help") << u"--help"_s << u"Usage: cidrelay [options]"_s;
    QTest::newRow("--version") << u"--version"_s
                               << u"cidrelay %1\n"_s.arg(QStringLiteral(CIDRELAY_VERSION));
}

void TestDesktop::helpAndVersionNeedNoDisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, expected);
    QProcess process;
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
    environment.insert(u"HOME"_s, m_home->path());
    process.setProcessEnvironment(environment); // no DISPLAY, no platform plugin chosen
    process.start(cidrelay, {option});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(output.contains(expected), qPrintable(output));
    // Nothing was made: no settings, no call log.
    QVERIFY(QDir(m_home->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestDesktop::withoutADesktopOneLineNamesTheService_data()
{
    QTest::addColumn<QString>("display");
    QTest::newRow("no display") << QString();
    // Nobody runs an X server there, by socket or on loopback.
    QTest::newRow("a display that does not answer") << u":4711"_s;
}

void TestDesktop::withoutADesktopOneLineNamesTheService()
{
    if (!platformPluginInstalled(u"xcb"_s))
        QSKIP("Qt's X11 platform plugin (xcb) is not installed on this machine");
    QFETCH(QString, display);
    QProcess window;
    startWithoutDesktop(window, m_home->path(), u"xcb"_s, display);
    QVERIFY(window.waitForFinished(20000));
    const QString errors = QString::fromUtf8(window.readAllStandardError());
    // Ended by itself, not aborted, with a status that says it did not run.
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 1);
    QCOMPARE(window.readAllStandardOutput(), QByteArray());
    // One whole line, none of the platform plugin's, and it tells what to run instead.
    QVERIFY2(errors.count(u'\n') == 1 && errors.endsWith(u'\n'), qPrintable(errors));
    QVERIFY2(errors.contains(u"desktop session"_s), qPrintable(errors));
    QVERIFY2(errors.contains(u"run cidrelayd"_s), qPrintable(errors));
    // Nothing was made: no settings, no call log.
    QVERIFY(QDir(m_home->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestDesktop::aPlatformPluginThatIsMissingIsToldByQt()
{
    // A display is named, so the failure is not of a missing desktop: Qt tells it as ever.
    QProcess window;
    startWithoutDesktop(window, m_home->path(), u"nosuchplatform"_s, u":4711"_s);
    QVERIFY(window.waitForFinished(20000));
    const QString errors = QString::fromUtf8(window.readAllStandardError());
    QCOMPARE(window.exitStatus(), QProcess::CrashExit);
    QVERIFY2(errors.contains(u"\"nosuchplatform\""_s), qPrintable(errors));
    QVERIFY2(!errors.contains(u"cidrelayd"_s), qPrintable(errors));
}

void TestDesktop::changesSurviveAPowerCutSoonAfter()
{
    // Relaying with a URL typed into a window that was never closed: a power cut must not take
    // the URL with it.
    HttpRecorder web;
    const QString url = web.baseUrl() + u"/in?phone=%Phone"_s;
    const quint16 port = freeUdpPort();
    Window typing(m_home->path(), noBus);
    typing.start({QString::number(port), url}, QStringLiteral(TYPING_WINDOW_PATH));
    QVERIFY2(typing.waitForOutput(u"Typed."_s, 20000), qPrintable(typing.output()));
    QElapsedTimer sinceTyped;
    sinceTyped.start();
    // On the disk soon after, in the whole set: waited for, and the process killed at once.
    QTRY_VERIFY_WITH_TIMEOUT(
        QSettings(m_settings, QSettings::IniFormat).value(u"supplied_url"_s).toString() == url,
        10000);
    ::kill(static_cast<pid_t>(typing.process().processId()), SIGKILL);
    qInfo("the typed URL was in the settings file %lld ms after the last key",
          sinceTyped.elapsed());
    QVERIFY(typing.process().waitForFinished(10000));
    QCOMPARE(typing.process().exitStatus(), QProcess::CrashExit);
    const QSettings saved(m_settings, QSettings::IniFormat);
    QCOMPARE(saved.value(u"using_supplied_url"_s).toString(), u"true"_s);
    QVERIFY(saved.contains(u"generated_url"_s));

    // The next start forwards to it.
    Window next(m_home->path(), noBus);
    next.start({QString::number(port)}, QStringLiteral(TYPING_WINDOW_PATH));
    QVERIFY2(next.waitForOutput(u"Started."_s, 20000), qPrintable(next.output()));
    QVERIFY2(!next.output().contains(u"Records are not forwarded"_s), qPrintable(next.output()));
    QUdpSocket unit;
    unit.writeDatagram("^^<U>000042$01 I S 0000 G A1 01/01 12:00 PM 555-0100       JANE DOE\r\n",
                       QHostAddress::LocalHost, port);
    QTRY_COMPARE(web.requests().size(), 1);
    QVERIFY(web.requests().first().target.startsWith("/in?phone=555-0100"));
    next.terminate();
    QVERIFY(next.process().waitForFinished(10000));
    QCOMPARE(next.process().exitCode(), 0);
}

void TestDesktop::installedFilesValidate()
{
    QTemporaryDir prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND),
                  {u"--install"_s, QStringLiteral(BUILD_DIR), u"--prefix"_s, prefix.path()});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    const QString id = u"org.cidrelay.cidrelay"_s;
    for (const QString& file :
         {u"bin/cidrelay"_s, u"bin/cidrelayd"_s, u"bin/cidrelay-sim"_s,
          u"share/applications/%1.desktop"_s.arg(id),
          u"share/icons/hicolor/scalable/apps/%1.svg"_s.arg(id),
          u"share/metainfo/%1.metainfo.xml"_s.arg(id), u"lib/systemd/system/cidrelayd.service"_s,
          u"lib/systemd/user/cidrelayd.service"_s})
        QVERIFY2(QFile::exists(prefix.filePath(file)), qPrintable(file));

    const auto validate = [](const QString& program, const QStringList& arguments) {
        QProcess validator;
        validator.setProcessChannelMode(QProcess::MergedChannels);
        validator.start(program, arguments);
        if (!validator.waitForFinished(60000))
            return u"%1 did not run"_s.arg(program);
        const QString output = QString::fromUtf8(validator.readAll());
        return validator.exitStatus() == QProcess::NormalExit && validator.exitCode() == 0
                   ? QString()
                   : output;
    };
    const QString desktop = validate(u"desktop-file-validate"_s,
                                     {prefix.filePath(u"share/applications/%1.desktop"_s.arg(id))});
    QVERIFY2(desktop.isEmpty(), qPrintable(desktop));
    const QString metainfo =
        validate(u"appstreamcli"_s, {u"validate"_s, u"--no-net"_s,
                                     prefix.filePath(u"share/metainfo/%1.metainfo.xml"_s.arg(id))});
    QVERIFY2(metainfo.isEmpty(), qPrintable(metainfo));
}

void TestDesktop::filesAreTheUsersAlone()
{
    // A mask that lets others read, as a desktop session's often does: the window sets its own.
    const mode_t before = ::umask(022);
    Window window(m_home->path(), noBus);
    window.start();
    QVERIFY(window.process().waitForStarted());
    ::umask(before);
    const QString callLog = m_home->filePath(u"Documents/database.sqlite"_s);
    QTRY_VERIFY(QFile::exists(callLog));
    const QString lock = m_home->filePath(u".config/cidrelay/cidrelay.lock"_s);
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadUser | QFileDevice::WriteUser;
    QCOMPARE(QFile::permissions(lock), own);
    window.terminate();
    QVERIFY(window.process().waitForFinished(10000));
    QCOMPARE(window.process().exitCode(), 0);
    for (const QString& file : {callLog, m_settings})
        QCOMPARE(QFile::permissions(file), own);
}

void TestDesktop::aSignalAtAnyPointOfStartOrEndEndsTheWindow_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("printed");
    // The exit status; -1: ended by the signal itself.
    QTest::addColumn<int>("status");
    // Still starting: the signal waits for the window's event loop, which ends at once.
    QTest::newRow("as the call log is made") << u"start"_s << u"database created"_s << 0;
    // The relay that never started goes while the signal comes; its refusal ends by it.
    QTest::newRow("as another relay's call log is refused")
        << u"refusal"_s << u"Another relay writes the call log"_s << 1;
    QTest::newRow("while it waits for a copy that is ending")
        << u"waiting"_s << u"Another copy of cidrelay is ending"_s << 1;
    // Ending, with a request that waits for its answer: a second signal ends it at once.
    QTest::newRow("a second one during its end") << u"end"_s << QString() << -1;
}

void TestDesktop::aSignalAtAnyPointOfStartOrEndEndsTheWindow()
{
    QFETCH(QString, point);
    QFETCH(QString, printed);
    QFETCH(int, status);
    // The moment the signal lands after the line varies from run to run: a few runs meet a few
    // of them.
    constexpr int rounds = 3;
    QProcess service;
    if (point == u"refusal"_s)
        QVERIFY(startService(service, m_home->path()));
    std::unique_ptr<QLockFile> endingCopy;
    if (point == u"waiting"_s) {
        // A copy that holds the lock and no longer answers, as one that ends.
        QDir().mkpath(QFileInfo(m_settings).path());
        endingCopy =
            std::make_unique<QLockFile>(m_home->filePath(u".config/cidrelay/cidrelay.lock"_s));
        QVERIFY(endingCopy->tryLock(0));
    }
    HttpRecorder web;
    if (point == u"end"_s) {
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::LocalHost, 3520))
            QSKIP("UDP port 3520 is taken on this machine");
        web.setSilent(true);
    }
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir ownHome;
        // The refusal and the wait need the home their other relay has.
        const QString home =
            point == u"start"_s || point == u"end"_s ? ownHome.path() : m_home->path();
        if (point == u"end"_s) {
            QDir().mkpath(home + u"/.config/cidrelay"_s);
            QFile settings(home + u"/.config/cidrelay/cidrelay.conf"_s);
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("[General]\nusing_supplied_url=true\nsupplied_url=\"" +
                           web.baseUrl().toUtf8() + "/in?phone=%Phone\"\n");
        }
        Window window(home, noBus);
        window.start();
        if (point == u"end"_s) {
            const qsizetype before = web.requests().size();
            QUdpSocket unit;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    unit.writeDatagram("^^<U>000042$01 I S 0000 G A1 01/01 12:00 PM 555-0100"
                                       "       JANE DOE\r\n",
                                       QHostAddress::LocalHost, 3520);
                    return QTest::qWaitFor([&] { return web.requests().size() > before; }, 200);
                },
                20000));
            window.terminate();
            // It stops answering a second start as its end begins.
            QTRY_VERIFY(!QFile::exists(showRequestSocket(home)));
        } else {
            QVERIFY2(window.waitForOutput(printed, 20000), qPrintable(window.output()));
        }
        window.terminate();
        QVERIFY2(window.process().waitForFinished(20000), qPrintable(window.output()));
        if (status < 0) {
            QCOMPARE(window.process().exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(window.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(window.process().exitCode(), status);
        }
        // An ordinary end saves the settings; a copy that never ran leaves them alone.
        if (point == u"start"_s)
            QVERIFY(QFile::exists(home + u"/.config/cidrelay/cidrelay.conf"_s));
        if (point == u"refusal"_s || point == u"waiting"_s)
            QVERIFY(!QFile::exists(m_settings));
        if (point == u"refusal"_s) {
            QVERIFY2(window.output().contains(u"Another relay writes the call log %1"_s.arg(
                         m_home->filePath(u"Documents/database.sqlite"_s))),
                     qPrintable(window.output()));
            // The relay that writes it goes on.
            QCOMPARE(service.state(), QProcess::Running);
        }
    }
    if (service.state() == QProcess::Running) {
        service.terminate();
        QVERIFY(service.waitForFinished(10000));
    }
}

CIDRELAY_TEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
