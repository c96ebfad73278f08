// SPDX-License-Identifier: MIT
#pragma once

#include "http/httprequest.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <unordered_map>
#include <vector>

class CurlExchange;
class HttpExchange;
class QSocketNotifier;
using CURLM = void;

// The HTTP client of every request: libcurl's multi interface on this thread's event loop, its
// sockets watched by socket notifiers and its timeouts kept by a timer, so no thread of its own
// runs and nothing blocks. Connections are kept alive between requests (one request on a
// connection at a time) and not used again after a minute idle. TLS is verified against the
// system's certificates (SSL_CERT_FILE and SSL_CERT_DIR name others); proxies come from the
// environment as curl reads them (http_proxy, https_proxy, no_proxy).
class HttpClient : public QObject
{
    Q_OBJECT

public:
    // The User-Agent field of every request.
    static constexpr const char* userAgent = "Mozilla/5.0";

    explicit HttpClient(QObject* parent = nullptr);
    // Exchanges still under way end without telling anyone.
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // An exchange of `request`, sent when started; it is handed back through release() once it
    // has ended.
    HttpExchange* exchange(const HttpRequest& request);
    // Done with an exchange that has ended: it is deleted a little later, together with others.
    // At once could be from under its own call to its observer, and each on a turn of the event
    // loop of its own would wake the loop once more for every request.
    void release(HttpExchange* exchange);

private:
    friend class CurlExchange;

    // For the exchanges: libcurl takes and gives back handles only outside its own calls, so
    // what comes during one of them waits for its end.
    void add(CurlExchange* exchange);
    void remove(CurlExchange* exchange);
    // Easy handles are kept for the next requests rather than made for each: making one costs
    // more than the request, and each holds buffers that released exchanges would keep.
    void* takeHandle();
    void giveBack(void* easy);

    static int socketChanged(void* easy, int socket, int what, void* client, void* socketData);
    static int timerChanged(CURLM* multi, long milliseconds, void* client);
    void watch(int socket, int what);
    void act(int socket, int events);
    // Hands the ended transfers to their exchanges, and what waited for the end to libcurl.
    void afterAction();

    CURLM* m_multi;
    QTimer m_timeout;
    struct Watch
    {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };
    std::unordered_map<int, Watch> m_watches;
    // Notifiers of sockets that libcurl no longer watches: deleted outside their own signal.
    std::vector<std::unique_ptr<QSocketNotifier>> m_retired;
    // Inside a call of libcurl, and what waits for its end.
    bool m_acting = false;
    std::vector<CurlExchange*> m_toAdd;
    std::vector<CurlExchange*> m_toRemove;
    std::vector<HttpExchange*> m_released;
    std::vector<void*> m_idleHandles;
    QTimer m_deleteReleased;
};
