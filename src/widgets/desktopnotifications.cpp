// SPDX-License-Identifier: MIT
#include "widgets/desktopnotifications.h"

#include "widgets/appidentity.h"
#include "window/relaystatus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace Qt::StringLiterals;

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
    const std::optional<FailureNotices::Clock::time_point> due = m_notices.heldUntil();
    if (!due) {
        m_dueTimer.stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - m_now());
    m_dueTimer.start(std::max(wait, std::chrono::milliseconds(0)));
}

void DesktopNotifications::show(const FailureNotices::Notice& notice)
{
    if (!m_bus)
        m_bus = m_connect();
    if (!m_bus->isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s, u"Notify"_s);
    const QVariantMap hints = {
        {u"desktop-entry"_s, desktopAppId},
        // Critical stays until the user dismisses it; normal goes by itself.
        {u"urgency"_s, QVariant::fromValue(static_cast<uchar>(notice.failing ? 2 : 1))}};
    call << u"cidrelay"_s << m_shownId << desktopAppId << notice.summary << notice.body
         << QStringList() << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isValid())
            m_shownId = reply.value();
    });
}
