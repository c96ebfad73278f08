// SPDX-License-Identifier: MIT
#include "intake/mainawaywatch.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#if defined(Q_OS_LINUX) && QT_CONFIG(glib)
#define CIDRELAY_MAIN_AWAY_WATCH 1
#include <glib.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#endif

#if defined(CIDRELAY_MAIN_AWAY_WATCH)

namespace {

// The watches in force; touched by the main thread only.
std::vector<MainAwayWatch*> watches;
GPollFunc waitBefore = nullptr;

bool readable(const GPollFD* descriptors, guint count, int socket)
{
    return std::any_of(descriptors, descriptors + count, [socket](const GPollFD& descriptor) {
        return descriptor.fd == socket && (descriptor.revents & G_IO_IN) != 0;
    });
}

// The main loop's wait, in GLib's place: no watch while it may block.
gint waitWithoutWatches(GPollFD* descriptors, guint count, gint timeout)
{
    if (timeout == 0)
        return waitBefore(descriptors, count, timeout);
    for (MainAwayWatch* watch : watches)
        watch->waitBegins();
    const gint ready = waitBefore(descriptors, count, timeout);
    for (MainAwayWatch* watch : watches)
        watch->waitEnds(ready > 0 && readable(descriptors, count, watch->socket()));
    return ready;
}

bool mainLoopIsGLibs()
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return false;
    // Qt's main-thread GLib dispatcher waits in the default context.
    const QAbstractEventDispatcher* dispatcher =
        QAbstractEventDispatcher::instance(application->thread());
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

} // namespace

std::unique_ptr<MainAwayWatch> MainAwayWatch::create(int socket)
{
    if (!mainLoopIsGLibs())
        return nullptr;
    const int descriptor = ::epoll_create1(EPOLL_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    std::unique_ptr<MainAwayWatch> watch(new MainAwayWatch(descriptor, socket));
    watches.push_back(watch.get());
    if (watches.size() == 1) {
        GMainContext* context = g_main_context_default();
        waitBefore = g_main_context_get_poll_func(context);
        g_main_context_set_poll_func(context, &waitWithoutWatches);
    }
    // Created away from the wait, so watching; switched from then on (see watch()).
    if (!watch->control(EPOLL_CTL_ADD, EPOLLIN))
        return nullptr;
    watch->m_watching = true;
    return watch;
}

MainAwayWatch::~MainAwayWatch()
{
    std::erase(watches, this);
    if (watches.empty()) {
        GMainContext* context = g_main_context_default();
        if (g_main_context_get_poll_func(context) == &waitWithoutWatches)
            g_main_context_set_poll_func(context, waitBefore);
    }
    ::close(m_descriptor);
}

void MainAwayWatch::watch(bool on)
{
    if (on == m_watching)
        return;
    // Switched rather than added and removed, which costs the kernel an allocation and a
    // registration with the socket each time. Switched off, the socket still reports an error
    // or a hang-up, as every socket in an epoll set does; edge-triggered, such a report wakes
    // the other thread once rather than until it is dealt with.
    // A socket closed meanwhile has left the set by itself.
    if (control(EPOLL_CTL_MOD, on ? EPOLLIN : EPOLLET) || !on)
        m_watching = on;
}

bool MainAwayWatch::control(int operation, unsigned events)
{
    epoll_event event{};
    event.events = events;
    event.data.fd = m_socket;
    return ::epoll_ctl(m_descriptor, operation, m_socket, &event) == 0;
}

#else

std::unique_ptr<MainAwayWatch> MainAwayWatch::create(int)
{
    return nullptr;
}

MainAwayWatch::~MainAwayWatch() = default;

void MainAwayWatch::watch(bool) {}

#endif
