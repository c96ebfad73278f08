// SPDX-License-Identifier: MIT
#include "intake/kerneldrops.h"

#include "common/console.h"

#include <QString>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_LINUX)
#include <linux/sock_diag.h>
#include <sys/socket.h>
#endif

using namespace Qt::StringLiterals;

KernelDrops::Counter KernelDrops::counterOf(qintptr descriptor)
{
#if defined(Q_OS_LINUX) && defined(SO_MEMINFO)
    // The socket's memory figures hold the count of datagrams dropped for it, the same count
    // that SO_RXQ_OVFL hands out with each datagram; asking for it leaves the reading alone.
    return [descriptor]() -> std::optional<quint32> {
        quint32 memory[SK_MEMINFO_VARS] = {};
        socklen_t size = sizeof memory;
        if (::getsockopt(int(descriptor), SOL_SOCKET, SO_MEMINFO, memory, &size) != 0 ||
            size <= SK_MEMINFO_DROPS * sizeof memory[0])
            return std::nullopt;
        return memory[SK_MEMINFO_DROPS];
    };
#else
    Q_UNUSED(descriptor);
    return {};
#endif
}

KernelDrops::KernelDrops(Counter counter) : m_counter(std::move(counter))
{
    if (!m_counter)
        return;
    m_lastCount = m_counter();
    if (!m_lastCount)
        printLine(u"The datagrams the kernel drops cannot be counted on this system: %1."_s.arg(
            QString::fromLocal8Bit(std::strerror(errno))));
}

bool KernelDrops::check(LinePace::TimePoint now)
{
    if (!m_lastCount)
        return false;
    const std::optional<quint32> count = m_counter();
    if (!count || *count == *m_lastCount)
        return false;
    // The kernel's counter wraps at 32 bits; the difference of two readings does not.
    const quint32 dropped = *count - *m_lastCount;
    m_lastCount = count;
    m_total += dropped;
    if (const std::optional<quint64> told = m_pace.count(dropped, now))
        tell(*told);
    return true;
}

void KernelDrops::tellDue(LinePace::TimePoint now)
{
    if (const std::optional<quint64> told = m_pace.due(now))
        tell(*told);
}

void KernelDrops::tellUntold()
{
    if (const quint64 told = m_pace.takeUntold())
        tell(told);
}

void KernelDrops::tell(quint64 dropped) const
{
    const QString what = dropped == 1 ? u"a caller-ID datagram before it"_s
                                      : u"%1 caller-ID datagrams before they"_s.arg(dropped);
    printLine(u"The kernel dropped %1 could be read (%2 since start): the UDP receive buffer was "
              u"full."_s.arg(what)
                  .arg(m_total));
}
