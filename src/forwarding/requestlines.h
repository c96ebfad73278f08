// SPDX-License-Identifier: MIT
#pragma once

#include "ledger/deliveryrequest.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// Requests to the same scheme, host and port share connections and a line: "http://host:80".
QString hostKey(const QUrl& url);

// Parked requests of one host that follow each other with the same kind and secrets: they wait
// only in the delivery ledger, which keeps everything else of theirs.
struct ParkedRun
{
    // The place of the first in the line of parked requests, and how many.
    qint64 first = 0;
    qint64 count = 0;
    // When the first was handed over.
    std::chrono::milliseconds handedOverAt{0};
    bool authenticated = false;
    // What the ledger does not keep: the Authorization value and a password in the URL.
    QByteArray authorization;
    QString urlPassword;

    qint64 last() const { return first + count - 1; }
};

// The requests that wait to be sent, in one line per host (scheme, host and port), and how many
// of each host's are under way: at most maxInFlightPerHost to one host and maxInFlight in all.
// The hosts whose requests wait take turns for the room that comes free, so a hung host's line
// never holds back another's. Each line keeps at most maxWaitingInMemory requests in memory;
// later ones of that host are parked (they wait in the delivery ledger, in order) and are taken
// back as its line gets short.
class RequestLines
{
public:
    static constexpr int maxInFlight = 64;
    static constexpr int maxInFlightPerHost = 16;
    static constexpr int maxWaitingInMemory = 1000;
    // Parked requests handed over within this time of each other share the deadline of the
    // first, so their bookkeeping stays small however many there are.
    static constexpr std::chrono::milliseconds parkedDeadlineStep{100};

    // Whether the next request for `host` is parked: its line is full in memory, or parked ones
    // of it still wait (they go first).
    bool mustPark(const QString& host) const;
    void wait(const QString& host, DeliveryRequest request);
    void park(const QString& host, const DeliveryRequest& request, qint64 place);

    // The next request to send, of the next host in turn that has room; it counts as under way
    // until ended() is called for its host.
    struct Next
    {
        QString host;
        DeliveryRequest request;
    };
    std::optional<Next> next();
    void ended(const QString& host);

    // A host whose parked requests may be taken back now: none of its are on their way back
    // and few wait in memory.
    std::optional<QString> hostToRefill() const;
    // Marks as many of `host`'s parked requests as its line has room for as on their way back,
    // oldest first, and returns them.
    const std::deque<ParkedRun>& takeParked(const QString& host);
    // Those on their way back whose last place is `last`, taken out of the line; nothing when
    // no line awaits them (they ended meanwhile).
    std::optional<std::deque<ParkedRun>> arrived(qint64 last);

    qsizetype waitingInMemory() const;
    qsizetype parkedCount() const;
    qsizetype inFlight() const { return m_inFlight; }
    // When the request that waits longest was handed over (those under way are not counted).
    std::optional<std::chrono::milliseconds> oldestWaiting() const;

    // Takes out, line by line, the requests handed over no later than `limit` that wait in
    // memory, then the parked runs that began no later; each goes to its callback.
    void takeOverdue(std::chrono::milliseconds limit,
                     const std::function<void(const DeliveryRequest&)>& waiting,
                     const std::function<void(const ParkedRun&)>& parked);
    // Takes out every request that waits (the end of the relay).
    void takeAll(const std::function<void(const DeliveryRequest&)>& waiting,
                 const std::function<void(const ParkedRun&)>& parked);

private:
    struct Line
    {
        std::deque<DeliveryRequest> waiting;
        // Parked ones, oldest first, and those on their way back from the ledger.
        std::deque<ParkedRun> parked;
        std::deque<ParkedRun> taking;
        int inFlight = 0;

        bool isIdle() const
        {
            return waiting.empty() && parked.empty() && taking.empty() && inFlight == 0;
        }
    };

    void dropIfIdle(std::map<QString, Line>::iterator line);

    std::map<QString, Line> m_lines;
    int m_inFlight = 0;
    // The host served last: the next turn goes to the one after it.
    QString m_lastServed;
};
