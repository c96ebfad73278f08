// SPDX-License-Identifier: MIT
#pragma once

#include "httprecorder.h"
#include "timings.h"

#include <QThread>

#include <atomic>
#include <vector>

// The web service of the benchmarks: an HTTP server on loopback that answers each request in
// one write, on a thread of its own so arrival times do not wait for the relay, and notes when
// the request of benchmark record N arrived.
class BenchSink
{
public:
    // Notes arrivals of the records 0 to records - 1.
    explicit BenchSink(int records) : m_arrivedAt(static_cast<size_t>(records))
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context, [this] { m_server = new HttpRecorder; }, Qt::BlockingQueuedConnection);
        QObject::connect(
            m_server, &HttpRecorder::requestReceived, m_server,
            [this](const HttpRecorder::Request& request) {
                const auto now = Clock::now();
                const qsizetype at = request.target.indexOf("BENCH");
                const int index = at < 0 ? -1 : request.target.mid(at + 5).toInt();
                if (index >= 0 && index < static_cast<int>(m_arrivedAt.size()))
                    m_arrivedAt[static_cast<size_t>(index)] = now;
                ++m_requests;
            },
            Qt::DirectConnection);
    }
    ~BenchSink()
    {
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    BenchSink(const BenchSink&) = delete;
    BenchSink& operator=(const BenchSink&) = delete;

    QString baseUrl() const { return m_server->baseUrl(); }
    // From now on requests are taken and never answered.
    void hang()
    {
        QMetaObject::invokeMethod(
            m_server, [this] { m_server->setSilent(true); }, Qt::BlockingQueuedConnection);
    }
    int requests() const { return m_requests; }
    // When the request of record `index` arrived; the zero time point when it did not.
    Clock::time_point arrivedAt(int index) const { return m_arrivedAt[static_cast<size_t>(index)]; }

private:
    QThread m_thread;
    QObject m_context;
    HttpRecorder* m_server = nullptr;
    std::vector<Clock::time_point> m_arrivedAt;
    std::atomic<int> m_requests = 0;
};
