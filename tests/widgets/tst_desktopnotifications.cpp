// SPDX-License-Identifier: MIT
// Notices of failing deliveries reach the desktop's notification service: a stand-in for the
// service on a private session bus that the test starts and owns.
#include "testenvironment.h"
#include "widgets/desktopnotifications.h"
#include "window/relaystatus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The freedesktop notification service, recording what it is asked to show.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        QString appName;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;
    QList<uint> closed;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& /*appIcon*/,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int /*expireTimeout*/)
    {
        shown.append({appName, replacesId, summary, body, actions, hints});
        return 100 + static_cast<uint>(shown.size());
    }
    void CloseNotification(uint id) { closed.append(id); }
    // How many notices it was asked for: a caller's earlier calls are all counted, since the
    // bus keeps each connection's messages in order.
    int Count() { return static_cast<int>(shown.size()); }
};

// A session bus of the test's own, which starts nothing by activation: a notification daemon
// installed on the machine never answers in place of the test's own service.
class PrivateBus
{
public:
    PrivateBus()
    {
        m_daemon.start(u"dbus-daemon"_s, {u"--config-file=" SESSION_BUS_CONFIG ""_s,
                                          u"--nofork"_s, u"--print-address=1"_s});
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    QDBusConnection connect(const QString& name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// `service` as the desktop's notification service on `bus`: the service's side of the bus.
std::optional<QDBusConnection> serveNotifications(PrivateBus& bus, FakeNotificationService& service)
{
    QDBusConnection side = bus.connect(u"service"_s);
    if (!side.registerObject(u"/org/freedesktop/Notifications"_s, &service,
                             QDBusConnection::ExportAllSlots) ||
        !side.registerService(u"org.freedesktop.Notifications"_s))
        return std::nullopt;
    return side;
}

// What the service counted once every call sent before over `bus` has reached it.
int countSeenBy(QDBusConnection bus)
{
    const QDBusMessage count = QDBusMessage::createMethodCall(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s, u"Count"_s);
    QDBusPendingCallWatcher watcher(bus.asyncCall(count));
    bool done = false;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&done] { done = true; });
    if (!QTest::qWaitFor([&done] { return done; }, 10000))
        return -1;
    const QDBusPendingReply<int> reply = watcher;
    return reply.isValid() ? reply.value() : -1;
}

} // namespace

class TestDesktopNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneNoticeForFailuresAndOneForRecovery();
    void aNewCauseReplacesTheNoticeOnScreen();
    void noServiceShowsNothingAndBreaksNothing();
};

void TestDesktopNotifications::oneNoticeForFailuresAndOneForRecovery()
{
    PrivateBus bus;
    QVERIFY2(!bus.address().isEmpty(), "dbus-daemon did not start");
    FakeNotificationService service;
    const std::optional<QDBusConnection> serviceSide = serveNotifications(bus, service);
    QVERIFY(serviceSide);

    RelayStatus status;
    FailureNotices::Clock::time_point now{};
    QDBusConnection relaySide = bus.connect(u"relay"_s);
    DesktopNotifications notifications(
        status, [&relaySide] { return relaySide; }, [&now] { return now; });

    for (int failure = 0; failure < 5; ++failure) {
        status.delivered({false, 0, {}, u"Connection refused"_s});
        now += 5s;
    }
    QCOMPARE(countSeenBy(relaySide), 1);
    QCOMPARE(service.shown[0].appName, u"cidrelay"_s);
    QCOMPARE(service.shown[0].summary, u"Calls are not reaching the web service"_s);
    QVERIFY(service.shown[0].body.contains(u"failed: Connection refused"_s));
    QCOMPARE(service.shown[0].hints.value(u"desktop-entry"_s).toString(),
             u"org.cidrelay.cidrelay"_s);

    // A click on the notice (its default action) brings the window up; a click on another
    // program's notice does not.
    QCOMPARE(service.shown[0].actions, (QStringList{u"default"_s, u"Open cidrelay"_s}));
    QSignalSpy openAsked(&notifications, &DesktopNotifications::openWindowAsked);
    const auto click = [&serviceSide](uint id) {
        QDBusMessage invoked =
            QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s,
                                       u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s);
        invoked << id << u"default"_s;
        serviceSide->send(invoked);
    };
    click(999);
    click(101);
    QVERIFY(openAsked.wait(10000));
    QCOMPARE(openAsked.size(), 1);

    // Working again 25 s after the notice: told once the minute is over, with the failures
    // collected meanwhile; the failing notice is closed, not left on screen.
    status.delivered({true, 200, 4ms, {}});
    QCOMPARE(countSeenBy(relaySide), 1);
    now += 40s;
    notifications.showDueNotice();
    QCOMPARE(countSeenBy(relaySide), 2);
    QCOMPARE(service.closed, QList<uint>{101u});
    QCOMPARE(service.shown[1].summary, u"Calls reach the web service again"_s);
    QVERIFY2(service.shown[1].body.contains(u"4 deliveries failed since the last notice."_s),
             qPrintable(service.shown[1].body));
    QCOMPARE(service.shown[1].replaces, 0u);
    QCOMPARE(service.shown[1].hints.value(u"urgency"_s).value<uchar>(), uchar(1));
}

void TestDesktopNotifications::aNewCauseReplacesTheNoticeOnScreen()
{
    PrivateBus bus;
    QVERIFY2(!bus.address().isEmpty(), "dbus-daemon did not start");
    FakeNotificationService service;
    const std::optional<QDBusConnection> serviceSide = serveNotifications(bus, service);
    QVERIFY(serviceSide);
    RelayStatus status;
    FailureNotices::Clock::time_point now{};
    QDBusConnection relaySide = bus.connect(u"relay"_s);
    DesktopNotifications notifications(
        status, [&relaySide] { return relaySide; }, [&now] { return now; });

    // A record lost to an empty URL while an earlier call, tried again, meets a service that
    // refuses; once the URL is fixed, the refusals are what is left.
    status.notForwarding(u"the custom URL is empty"_s);
    status.recordNotForwarded();
    QCOMPARE(countSeenBy(relaySide), 1);
    now += 61s;
    status.delivered({false, 0, {}, u"Connection refused"_s});
    status.notForwarding({});
    QCOMPARE(countSeenBy(relaySide), 2);
    QCOMPARE(service.shown[1].replaces, 101u);
    QCOMPARE(service.shown[1].summary, u"Calls are not reaching the web service"_s);
    QVERIFY2(!service.shown[1].body.contains(u"URL is empty"_s), qPrintable(service.shown[1].body));
    QCOMPARE(service.shown[1].hints.value(u"urgency"_s).value<uchar>(), uchar(2));
    QVERIFY(service.closed.isEmpty());
}

void TestDesktopNotifications::noServiceShowsNothingAndBreaksNothing()
{
    PrivateBus bus;
    QVERIFY2(!bus.address().isEmpty(), "dbus-daemon did not start");
    RelayStatus status;
    FailureNotices::Clock::time_point now{};
    QDBusConnection relaySide = bus.connect(u"relay"_s);
    DesktopNotifications notifications(
        status, [&relaySide] { return relaySide; }, [&now] { return now; });
    // Nobody there to show it.
    status.delivered({false, 0, {}, u"Connection refused"_s});
    QVERIFY(!relaySide.interface()->isServiceRegistered(u"org.freedesktop.Notifications"_s));

    // A service that comes later gets the next notice.
    FakeNotificationService service;
    const std::optional<QDBusConnection> serviceSide = serveNotifications(bus, service);
    QVERIFY(serviceSide);
    status.delivered({true, 200, 4ms, {}});
    now += 61s;
    notifications.showDueNotice();
    QCOMPARE(countSeenBy(relaySide), 1);
    QCOMPARE(service.shown[0].summary, u"Calls reach the web service again"_s);
    QCOMPARE(service.shown[0].replaces, 0u);
}

CIDRELAY_TEST_MAIN(TestDesktopNotifications)
#include "tst_desktopnotifications.moc"
