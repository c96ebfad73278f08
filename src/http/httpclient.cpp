// SPDX-License-Identifier: MIT
#include "http/httpclient.h"

#include "http/curlexchange.h"

#include <curl/curl.h>

#include <QSocketNotifier>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// Idle connections kept for later requests, over all services: as many as may be under way.
constexpr long keptConnections = 64;
// Easy handles kept for later requests: as many as may be under way.
constexpr size_t keptHandles = 64;

// One flag for the whole process: curl_global_init sets up state that all clients share.
std::once_flag curlStarted;

} // namespace

HttpClient::HttpClient(QObject* parent) : QObject(parent)
{
    std::call_once(curlStarted, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_multi = curl_multi_init();
    // libcurl does no waiting of its own here. It says through these two callbacks which sockets
    // to watch and when to be called again, and act() brings the events back. The data pointer is
    // how the static functions find their client.
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &HttpClient::socketChanged);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &HttpClient::timerChanged);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, keptConnections);
    m_timeout.setSingleShot(true);
    m_timeout.setTimerType(Qt::PreciseTimer);
    // The timer has run out: libcurl is told so with CURL_SOCKET_TIMEOUT in place of a socket, and
    // no events.
    connect(&m_timeout, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    m_deleteReleased.setSingleShot(true);
    m_deleteReleased.setInterval(std::chrono::seconds(1));
    m_deleteReleased.setTimerType(Qt::CoarseTimer);
    // The list is emptied before the first deletion, so nothing that happens during one can change
    // the list being walked.
    connect(&m_deleteReleased, &QTimer::timeout, this,
            [this] { qDeleteAll(std::exchange(m_released, {})); });
}

HttpClient::~HttpClient()
{
    // The exchanges go first: each gives its handle back to the multi handle.
    m_acting = false;
    // These lists hold plain pointers: clearing them deletes no exchange. What waits in m_toAdd
    // was never given to libcurl, so it needs no removal there.
    m_released.clear();
    m_toAdd.clear();
    for (const CurlExchange* exchange : std::exchange(m_toRemove, {}))
        curl_multi_remove_handle(m_multi, exchange->m_easy);
    qDeleteAll(findChildren<CurlExchange*>(Qt::FindDirectChildrenOnly));
    // Easy handles have to leave the multi handle before it is cleaned up, and are freed only
    // after it. The members still exist at this point, so a callback made during the cleanup finds
    // m_watches and the timer.
    curl_multi_cleanup(m_multi);
    for (void* easy : m_idleHandles)
        curl_easy_cleanup(easy);
}

HttpExchange* HttpClient::exchange(const HttpRequest& request)
{
    return new CurlExchange(*this, request);
}

void HttpClient::release(HttpExchange* exchange)
{
    // Cleared before abort(), whose ending would otherwise still be told to the observer that is
    // letting go.
    exchange->setObserver(nullptr);
    // Its handle goes back at once, or once libcurl has let go of it.
    auto* curlExchange = static_cast<CurlExchange*>(exchange);
    // Set before abort(): if the removal has to wait, afterAction() reads this flag to know that
    // the handle is to be given back as well.
    curlExchange->m_released = true;
    curlExchange->abort(); // when it is still under way
    // An exchange in m_toRemove is still in libcurl's hands, and afterAction() gives its handle
    // back after removing it.
    if (std::ranges::find(m_toRemove, curlExchange) == m_toRemove.end())
        curlExchange->letGoOfHandle();
    m_released.push_back(exchange);
    // A running timer is not started again, so steady traffic cannot put the deletion off:
    // exchanges released at 0 s and 0.9 s both go at about 1 s.
    if (!m_deleteReleased.isActive())
        m_deleteReleased.start();
}

void HttpClient::add(CurlExchange* exchange)
{
    // True from here on even if the handle only waits in m_toAdd; remove() undoes either state.
    exchange->m_added = true;
    if (m_acting)
        m_toAdd.push_back(exchange);
    else
        curl_multi_add_handle(m_multi, exchange->m_easy);
}

void HttpClient::remove(CurlExchange* exchange)
{
    exchange->m_added = false;
    // Started and ended within the same call of libcurl: the handle never reached it, so dropping
    // it from the queue is enough.
    if (const auto waiting = std::ranges::find(m_toAdd, exchange); waiting != m_toAdd.end()) {
        m_toAdd.erase(waiting);
        return;
    }
    if (m_acting) {
        // Its callbacks meanwhile see that it has ended, and stop the transfer.
        m_toRemove.push_back(exchange);
        return;
    }
    curl_multi_remove_handle(m_multi, exchange->m_easy);
}

void* HttpClient::takeHandle()
{
    if (m_idleHandles.empty())
        return curl_easy_init();
    void* easy = m_idleHandles.back();
    m_idleHandles.pop_back();
    return easy;
}

void HttpClient::giveBack(void* easy)
{
    // Nothing of the exchange that had it stays with it.
    curl_easy_reset(easy);
    // With 64 handles already kept, one more is freed.
    if (m_idleHandles.size() < keptHandles)
        m_idleHandles.push_back(easy);
    else
        curl_easy_cleanup(easy);
}

int HttpClient::socketChanged(void*, int socket, int what, void* client, void*)
{
    static_cast<HttpClient*>(client)->watch(socket, what);
    return 0;
}

int HttpClient::timerChanged(CURLM*, long milliseconds, void* client)
{
    auto* self = static_cast<HttpClient*>(client);
    // A negative time means that libcurl wants no timer. Zero means at once, but still goes
    // through the timer: calling act() from here would enter libcurl again from inside its own
    // callback.
    if (milliseconds < 0)
        self->m_timeout.stop();
    else
        self->m_timeout.start(std::chrono::milliseconds(milliseconds));
    return 0;
}

void HttpClient::watch(int socket, int what)
{
    // Creates an empty entry the first time a socket is named.
    Watch& watch = m_watches[socket];
    // Never deleted from under its own signal: it may be the one that called.
    const auto retire = [](std::unique_ptr<QSocketNotifier>& notifier) {
        if (notifier) {
            // Switched off at once, because deleteLater() waits for the event loop and the socket
            // may be closed by then. release() keeps the unique_ptr from deleting it right away.
            notifier->setEnabled(false);
            notifier.release()->deleteLater();
        }
    };
    if (what == CURL_POLL_REMOVE) {
        retire(watch.read);
        retire(watch.write);
        // Comes last, since `watch` refers to the entry that goes here.
        m_watches.erase(socket);
        return;
    }
    const auto follow = [this, socket](std::unique_ptr<QSocketNotifier>& notifier,
                                       QSocketNotifier::Type type, bool wanted) {
        // A notifier not wanted now is kept, switched off, for when libcurl turns back to that
        // direction.
        if (!wanted) {
            if (notifier)
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(socket, type);
            const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
            connect(notifier.get(), &QSocketNotifier::activated, this,
                    [this, socket, events] { act(socket, events); });
        }
        notifier->setEnabled(true);
    };
    // Each call gives the full new state: CURL_POLL_IN after CURL_POLL_INOUT leaves reading on and
    // switches writing off.
    follow(watch.read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    follow(watch.write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void HttpClient::act(int socket, int events)
{
    int running = 0;
    m_acting = true;
    // The callbacks of sockets, timer and transfers run inside this call, so m_acting has to be
    // set around it.
    curl_multi_socket_action(m_multi, socket, events, &running);
    afterAction();
}

void HttpClient::afterAction()
{
    // Cleared first: from here on add() and remove() reach libcurl directly, also when an observer
    // calls them below.
    m_acting = false;
    // Before the messages are read: removing a handle also drops its pending message, so an
    // exchange that was ended meanwhile is not reported a second time.
    for (CurlExchange* exchange : std::exchange(m_toRemove, {})) {
        curl_multi_remove_handle(m_multi, exchange->m_easy);
        if (exchange->m_released)
            exchange->letGoOfHandle();
    }
    for (const CurlExchange* exchange : std::exchange(m_toAdd, {}))
        curl_multi_add_handle(m_multi, exchange->m_easy);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // Both values are copied out now, as the message is no longer valid once its handle is
        // removed.
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        CurlExchange* exchange = nullptr;
        // The way back from handle to exchange is the handle's private pointer, which must be set
        // before the transfer ends.
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &exchange);
        curl_multi_remove_handle(m_multi, easy);
        exchange->m_added = false;
        // Its observer may start, end or release exchanges: none of that waits now.
        exchange->transferEnded(result);
    }
}
