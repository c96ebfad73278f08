// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

// Watches a socket for another thread only while the main thread is away from its event
// loop's wait: its descriptor is readable when the socket is readable and the main thread is
// busy elsewhere, so it cannot read the socket itself. While the main thread waits (and so
// reads the socket as soon as it is readable), the other thread is not woken. It costs the
// main thread a change of the watch as it begins to wait and one as it stops.
class MainAwayWatch
{
public:
    // On the main thread only. Nothing where the system or the main thread's event loop gives
    // no way to tell; whoever asked must then watch the socket itself.
    static std::unique_ptr<MainAwayWatch> create(int socket);
    ~MainAwayWatch();
    MainAwayWatch(const MainAwayWatch&) = delete;
    MainAwayWatch& operator=(const MainAwayWatch&) = delete;

    // Readable while the socket is and the main thread is away; any thread may watch it.
    int descriptor() const { return m_descriptor; }
    // On the main thread, once it has read the socket empty: from now on until it waits
    // again, the socket is watched. (When the main thread stops waiting for the socket's sake,
    // the watch starts here, not sooner, or it would wake the other thread for what the main
    // thread is about to read.)
    void mainHasRead() { watch(true); }

    // The hook of the main loop's wait.
    void waitBegins() { watch(false); }
    void waitEnds(bool socketReadable)
    {
        if (!socketReadable)
            watch(true);
    }
    int socket() const { return m_socket; }

private:
    MainAwayWatch(int descriptor, int socket) : m_descriptor(descriptor), m_socket(socket) {}
    void watch(bool on);
    // Puts the socket into the set (EPOLL_CTL_ADD) or changes its entry (EPOLL_CTL_MOD) to
    // `events`; whether the kernel took it.
    bool control(int operation, unsigned events);

    int m_descriptor;
    int m_socket;
    bool m_watching = false;
};
