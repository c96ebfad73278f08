// SPDX-License-Identifier: MIT
#include "forwarding/requestlines.h"

#include <numeric>

using std::chrono::milliseconds;
using namespace Qt::StringLiterals;

// Queues requests per host and hands them out in turns. wait does not check the memory limit
// itself, so mustPark has to be asked first to choose between it and park. next pops a request and
// counts it as under way until ended gives its room back; m_inFlight and the inFlight of the line
// change together in both. Parked runs move from parked to taking in takeParked, for a host named
// by hostToRefill, and leave through arrived. A line is erased only when it holds nothing and has
// nothing under way.
QString hostKey(const QUrl& url)
{
    const QString scheme = url.scheme();
    const QString host = url.host();
    const QString port = QString::number(url.port(scheme == u"https"_s ? 443 : 80));
    QString key;
    key.reserve(scheme.size() + host.size() + port.size() + 4);
    key.append(scheme).append(u"://"_s).append(host).append(u':').append(port);
    return key;
}

bool RequestLines::mustPark(const QString& host) const
{
    const auto line = m_lines.find(host);
    // Runs in taking count too: a new request put into waiting now would overtake those still on
    // their way back.
    return line != m_lines.end() && (qsizetype(line->second.waiting.size()) >= maxWaitingInMemory ||
                                     !line->second.parked.empty() || !line->second.taking.empty());
}

void RequestLines::wait(const QString& host, DeliveryRequest request)
{
    m_lines[host].waiting.push_back(std::move(request));
}

void RequestLines::park(const QString& host, const DeliveryRequest& request, qint64 place)
{
    std::deque<ParkedRun>& parked = m_lines[host].parked;
    if (!parked.empty()) {
        ParkedRun& run = parked.back();
        // A run holds only consecutive places: one with first 5 and count 3 ends at 7 and can grow
        // only by place 8. The time is compared with the run's first request, not its latest, so a
        // run begun at 1000 ms still takes 1099 but not 1100, and a steady stream cannot stretch
        // it without end.
        if (run.last() + 1 == place && run.authenticated == request.authenticated &&
            run.authorization == request.authorization &&
            run.urlPassword == request.url.password() &&
            request.handedOverAt - run.handedOverAt < parkedDeadlineStep) {
            ++run.count;
            return;
        }
    }
    parked.push_back({place, 1, request.handedOverAt, request.authenticated, request.authorization,
                      request.url.password()});
}

std::optional<RequestLines::Next> RequestLines::next()
{
    if (m_inFlight >= maxInFlight || m_lines.empty())
        return std::nullopt;
    // The hosts after the one served last, then from the first on, that one included.
    auto line = m_lines.upper_bound(m_lastServed);
    // With lines a, b, c and b served last, the order is c, a, b. upper_bound works even when the
    // host served last has lost its line, and counting the tries ends the round after one look at
    // each line.
    for (size_t tried = 0; tried < m_lines.size(); ++tried, ++line) {
        if (line == m_lines.end())
            line = m_lines.begin();
        Line& candidate = line->second;
        if (candidate.waiting.empty() || candidate.inFlight >= maxInFlightPerHost)
            continue;
        Next next{line->first, std::move(candidate.waiting.front())};
        candidate.waiting.pop_front();
        ++candidate.inFlight;
        ++m_inFlight;
        m_lastServed = line->first;
        return next;
    }
    return std::nullopt;
}

void RequestLines::ended(const QString& host)
{
    const auto line = m_lines.find(host);
    // An unknown host or a surplus call changes nothing, so neither counter can fall below zero.
    if (line == m_lines.end() || line->second.inFlight == 0)
        return;
    --line->second.inFlight;
    --m_inFlight;
    dropIfIdle(line);
}

std::optional<QString> RequestLines::hostToRefill() const
{
    // The first match in key order is returned. A line with runs in taking is passed over, so one
    // batch per host is on its way at a time.
    for (const auto& [host, line] : m_lines) {
        // Half the room free before asking, so that the answer comes while enough still wait.
        if (!line.parked.empty() && line.taking.empty() &&
            qsizetype(line.waiting.size()) <= maxWaitingInMemory / 2)
            return host;
    }
    return std::nullopt;
}

// The reference points into the line and holds only while that line and its taking stay unchanged.
// Room is counted from waiting alone, so taking should be empty on entry, as hostToRefill ensures.
const std::deque<ParkedRun>& RequestLines::takeParked(const QString& host)
{
    Line& line = m_lines[host];
    qint64 room = maxWaitingInMemory - qint64(line.waiting.size());
    while (room > 0 && !line.parked.empty()) {
        ParkedRun& run = line.parked.front();
        if (run.count <= room) {
            room -= run.count;
            line.taking.push_back(run);
            line.parked.pop_front();
            continue;
        }
        // A run too long for the room is split: with room for 500, places 10 to 709 become a part
        // with 10 to 509, and 510 to 709 stay parked. Both keep the hand-over time of the original
        // run.
        ParkedRun part = run;
        part.count = room;
        run.first += room;
        run.count -= room;
        line.taking.push_back(part);
        room = 0;
    }
    return line.taking;
}

std::optional<std::deque<ParkedRun>> RequestLines::arrived(qint64 last)
{
    for (auto line = m_lines.begin(); line != m_lines.end(); ++line) {
        std::deque<ParkedRun>& taking = line->second.taking;
        // The last place still matches when takeOverdue has removed runs from the front meanwhile;
        // the caller then gets just the runs that remain. Places must be unique across hosts for
        // this search to find the right line.
        if (taking.empty() || taking.back().last() != last)
            continue;
        std::deque<ParkedRun> runs = std::move(taking);
        // A moved-from deque need not be empty, and leftovers would keep mustPark and hostToRefill
        // waiting for them.
        taking.clear();
        return runs;
    }
    return std::nullopt;
}

qsizetype RequestLines::waitingInMemory() const
{
    return std::accumulate(m_lines.begin(), m_lines.end(), qsizetype(0),
                           [](qsizetype sum, const auto& line) {
                               return sum + qsizetype(line.second.waiting.size());
                           });
}

qsizetype RequestLines::parkedCount() const
{
    qsizetype count = 0;
    for (const auto& [host, line] : m_lines)
        for (const std::deque<ParkedRun>* runs : {&line.parked, &line.taking})
            for (const ParkedRun& run : *runs)
                count += run.count;
    return count;
}

std::optional<milliseconds> RequestLines::oldestWaiting() const
{
    std::optional<milliseconds> oldest;
    const auto consider = [&oldest](milliseconds handedOverAt) {
        if (!oldest || handedOverAt < *oldest)
            oldest = handedOverAt;
    };
    // Each part of a line is in the order it was handed over.
    for (const auto& [host, line] : m_lines) {
        if (!line.waiting.empty())
            consider(line.waiting.front().handedOverAt);
        if (!line.taking.empty())
            consider(line.taking.front().handedOverAt);
        if (!line.parked.empty())
            consider(line.parked.front().handedOverAt);
    }
    return oldest;
}

void RequestLines::takeOverdue(milliseconds limit,
                               const std::function<void(const DeliveryRequest&)>& waiting,
                               const std::function<void(const ParkedRun&)>& parked)
{
    for (auto line = m_lines.begin(); line != m_lines.end();) {
        std::deque<DeliveryRequest>& requests = line->second.waiting;
        while (!requests.empty() && requests.front().handedOverAt <= limit) {
            // The request is out of the line before its callback runs. The callback must not get
            // this line erased, since the loop still uses references into it.
            const DeliveryRequest request = std::move(requests.front());
            requests.pop_front();
            waiting(request);
        }
        // Runs in taking were parked before those in parked, so they go first. A run goes as a
        // whole, by the time of its first request.
        for (std::deque<ParkedRun>* runs : {&line->second.taking, &line->second.parked}) {
            while (!runs->empty() && runs->front().handedOverAt <= limit) {
                const ParkedRun run = runs->front();
                runs->pop_front();
                parked(run);
            }
        }
        // The iterator moves on before the erase, which invalidates only the erased element.
        dropIfIdle(line++);
    }
}

void RequestLines::takeAll(const std::function<void(const DeliveryRequest&)>& waiting,
                           const std::function<void(const ParkedRun&)>& parked)
{
    // No hand-over time exceeds this limit, so nothing stays waiting; requests under way keep
    // their line until ended.
    takeOverdue(milliseconds::max(), waiting, parked);
}

void RequestLines::dropIfIdle(std::map<QString, Line>::iterator line)
{
    if (line->second.isIdle())
        m_lines.erase(line);
}
