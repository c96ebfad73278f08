// SPDX-License-Identifier: MIT
#include "widgets/desktopnotifications.h"

#include "widgets/appidentity.h"
#include "window/relaystatus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace Qt::StringLiterals;

// Turns changes of the relay's status into desktop notices sent over D-Bus. Each change goes to
// m_notices, which either hands back a notice to show now or may hold one, for which the
// single-shot timer is then set; when it fires, the notice is taken and shown. The id the service
// replies with is kept, so that a later notice can replace that one and a click on it can be
// recognised. m_notices is handed `now` before m_now moves from it, so it must stay declared
// first.
DesktopNotifications::DesktopNotifications(const RelayStatus& status,
                                           std::function<QDBusConnection()> bus,
                                           std::function<FailureNotices::Clock::time_point()> now,
                                           QObject* parent)
    : QObject(parent), m_notices(status, now), m_connect(std::move(bus)), m_now(std::move(now))
{
    m_dueTimer.setSingleShot(true);
    connect(&m_dueTimer, &QTimer::timeout, this, &DesktopNotifications::showDueNotice);
    connect(&status, &RelayStatus::changed, this, &DesktopNotifications::statusChanged);
}

void DesktopNotifications::statusChanged()
{
    if (const std::optional<FailureNotices::Notice> notice = m_notices.statusChanged())
        show(*notice);
    waitForHeldNotice();
}

void DesktopNotifications::showDueNotice()
{
    if (const std::optional<FailureNotices::Notice> notice = m_notices.takeDue())
        show(*notice);
    waitForHeldNotice();
}

void DesktopNotifications::waitForHeldNotice()
{
    // Asked afresh after each change and each firing, so the timer follows the notice held at
    // present and stops when there is none.
    const std::optional<FailureNotices::Clock::time_point> due = m_notices.heldUntil();
    if (!due) {
        m_dueTimer.stop();
        return;
    }
    // Rounded up so as not to wake too early: 1.5 ms left becomes 2, not 1. A due time already
    // past gives a negative wait, which is raised to 0 and fires at the next turn of the event
    // loop.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - m_now());
    m_dueTimer.start(std::max(wait, std::chrono::milliseconds(0)));
}

void DesktopNotifications::show(const FailureNotices::Notice& notice)
{
    const QString service = u"org.freedesktop.Notifications"_s;
    const QString path = u"/org/freedesktop/Notifications"_s;
    if (!m_bus) {
        m_bus = m_connect();
        m_bus->connect(service, path, service, u"ActionInvoked"_s, this,
                       SLOT(actionInvoked(uint, QString)));
    }
    if (!m_bus->isConnected())
        return;
    // An id of 0 asks the service for a new notice; any other replaces the notice of that id in
    // place.
    uint replaces = m_shownId;
    if (!notice.failing && m_shownFailing && m_shownId != 0) {
        // Calls get through again: the warning goes, and the news comes as a notice of its own.
        QDBusMessage close =
            QDBusMessage::createMethodCall(service, path, service, u"CloseNotification"_s);
        close << m_shownId;
        m_bus->send(close);
        replaces = 0;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, u"Notify"_s);
    const QVariantMap hints = {
        {u"desktop-entry"_s, desktopAppId},
        // Critical stays until the user dismisses it; normal goes by itself.
        {u"urgency"_s, QVariant::fromValue(static_cast<uchar>(notice.failing ? 2 : 1))}};
    // "default" is what a click on the notice itself chooses.
    const QStringList actions = {u"default"_s, u"Open cidrelay"_s};
    // The order and types are those of the Notify method: name, id to replace, icon, summary,
    // body, actions, hints, timeout. The -1 leaves the timeout to the service.
    call << u"cidrelay"_s << replaces << desktopAppId << notice.summary << notice.body << actions
         << hints << -1;
    m_shownFailing = notice.failing;
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    // The reply comes later, so the window doesn't wait for the service. An error reply leaves
    // m_shownId as it was.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isValid())
            m_shownId = reply.value();
    });
}

void DesktopNotifications::actionInvoked(uint id, const QString& action)
{
    // Every program's notices come by this signal: only ours count.
    if (id != 0 && id == m_shownId && action == u"default"_s)
        Q_EMIT openWindowAsked();
}
