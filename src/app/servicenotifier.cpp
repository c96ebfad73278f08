// SPDX-License-Identifier: MIT
#include "app/servicenotifier.h"

#include "window/relaystatus.h"

#ifdef CIDRELAY_WITH_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#include <QStringList>

#include <cstdint>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

ServiceNotifier::Send serviceManager()
{
#ifdef CIDRELAY_WITH_SYSTEMD
    // The 0 leaves NOTIFY_SOCKET in the environment, so later notifications still find the
    // manager.
    if (!qEnvironmentVariableIsEmpty("NOTIFY_SOCKET"))
        return [](const QByteArray& state) { sd_notify(0, state.constData()); };
#endif
    return {};
}

std::chrono::microseconds watchdogOfServiceManager()
{
#ifdef CIDRELAY_WITH_SYSTEMD
    uint64_t interval = 0;
    // Zero (no pings wanted) and negative results (an error) both fall through to an interval of
    // zero, which starts no watchdog timer.
    if (sd_watchdog_enabled(0, &interval) > 0)
        return std::chrono::microseconds(interval);
#endif
    return {};
}

// A manager that reloads by signal matches RELOADING=1 to its request by this clock.
QByteArray monotonicMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole microseconds: 12 s and 345678901 ns give 12000000 + 345678 = 12345678.
    return QByteArray::number(static_cast<qint64>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
}

} // namespace

ServiceNotifier::ServiceNotifier(const RelayStatus& status)
    : ServiceNotifier(status, serviceManager(), watchdogOfServiceManager())
{
}

ServiceNotifier::ServiceNotifier(const RelayStatus& status, Send sender,
                                 std::chrono::microseconds watchdog,
                                 std::chrono::milliseconds statusInterval)
    : m_status(status), m_send(std::move(sender))
{
    // Without a sender no signal is connected and no timer runs; ready(), reloading() and
    // stopping() can still be called, since send() checks again.
    if (!m_send)
        return;
    m_statusPause.setSingleShot(true);
    m_statusPause.setInterval(statusInterval);
    connect(&m_statusPause, &QTimer::timeout, this, &ServiceNotifier::statusPauseEnded);
    connect(&status, &RelayStatus::changed, this, &ServiceNotifier::statusChanged);
    if (watchdog.count() > 0) {
        // Half the interval leaves room for a ping that comes late: with 30 s asked for, one goes
        // out every 15 s.
        m_watchdog.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(watchdog / 2));
        connect(&m_watchdog, &QTimer::timeout, this, [this] { send("WATCHDOG=1"); });
        m_watchdog.start();
    }
}

bool ServiceNotifier::supported()
{
#ifdef CIDRELAY_WITH_SYSTEMD
    return true;
#else
    return false;
#endif
}

void ServiceNotifier::ready()
{
    send("READY=1\nSTATUS=" + statusLine());
}

void ServiceNotifier::reloading()
{
    // systemd regards the service as reloading until the next READY=1, so ready() has to follow.
    send("RELOADING=1\nMONOTONIC_USEC=" + monotonicMicroseconds() +
         "\nSTATUS=Loading the settings again.");
}

void ServiceNotifier::stopping()
{
    // A change held back by the pause is not lost: statusLine() below reads the status afresh.
    m_statusPause.stop();
    m_watchdog.stop();
    send("STOPPING=1\nSTATUS=Ending. " + statusLine());
}

void ServiceNotifier::statusChanged()
{
    // The first change goes out at once and later ones are merged. With a pause of one second,
    // changes at 0, 0.3 and 0.7 s make two messages, at 0 and 1 s, the second with the status as
    // it is then.
    if (m_statusPause.isActive()) {
        m_statusWaiting = true;
        return;
    }
    send("STATUS=" + statusLine());
    m_statusPause.start();
}

void ServiceNotifier::statusPauseEnded()
{
    // After a quiet pause the timer stays off, so the next change is sent without delay.
    if (!m_statusWaiting)
        return;
    m_statusWaiting = false;
    send("STATUS=" + statusLine());
    // The message just sent needs a pause after it as well, or steady changes would break the
    // limit.
    m_statusPause.start();
}

QByteArray ServiceNotifier::statusLine() const
{
    QStringList parts{m_status.counts()};
    for (const auto& line :
         {m_status.notForwardingLine(), m_status.lastDelivery(), m_status.callLogFailure()})
        if (line)
            parts.append(line->text);
    // One line: a line break would end the assignment.
    return parts.join(u' ').simplified().toUtf8();
}

void ServiceNotifier::send(const QByteArray& state)
{
    if (m_send)
        m_send(state);
}
