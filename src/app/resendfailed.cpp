// SPDX-License-Identifier: MIT
#include "app/resendfailed.h"

#include "app/relay.h"
#include "common/console.h"
#include "ledger/resender.h"

#include <QEventLoop>
#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Sent a page at a time, so that what waits in memory stays within the delivery's bounds
// however many calls the ledger holds.
constexpr int pageSize = 500;

// The next page of calls not delivered after `query.afterId`, oldest first.
DeliveryEntries nextPage(DeliveryLedger& ledger, const DeliveryQuery& query)
{
    // Turns the ledger's asynchronous answer into a return value: the local loop runs until
    // found() arrives with the ticket of this query.
    QEventLoop loop;
    DeliveryEntries page;
    quint64 ticket = 0;
    // The ledger answers on its own thread.
    QObject::connect(
        &ledger, &DeliveryLedger::found, &loop,
        [&](quint64 answered, const DeliveryEntries& entries) {
            // found() reaches every connected receiver, so an answer to another query can arrive
            // here and must not end the wait.
            if (answered != ticket)
                return;
            page = entries;
            loop.quit();
        },
        Qt::QueuedConnection);
    // The ticket is assigned after connecting, yet in time: the queued connection runs the handler
    // only once loop.exec() processes events.
    ticket = ledger.find(query);
    loop.exec();
    return page;
}

QString callLine(const DeliveryEntry& entry)
{
    return entry.created.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s) + u' ' + entry.record;
}

} // namespace

std::optional<std::chrono::seconds> durationFrom(const QString& text)
{
    // The anchors refuse signs, fractions and compounds such as "1h30m". Nine digits at most keep
    // the product in range: 999999999 days are 86399999913600 seconds, far below the limit of
    // qint64.
    static const QRegularExpression pattern(u"^([0-9]{1,9})([smhd])$"_s);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 number = match.captured(1).toLongLong();
    const QHash<QString, qint64> unit = {
        {u"s"_s, 1}, {u"m"_s, 60}, {u"h"_s, 3600}, {u"d"_s, 86400}};
    // For "90m" this is 90 * 60 = 5400 seconds, for "2d" 2 * 86400 = 172800.
    return std::chrono::seconds(number * unit.value(match.captured(2)));
}

int resendFailed(Relay& relay, const QDateTime& since)
{
    DeliveryLedger* const ledger = relay.deliveryLedger();
    if (!ledger) {
        printLine(u"No delivery ledger: nothing to resend."_s);
        return 1;
    }
    CallForwarder& forwarder = relay.forwarder();
    const std::unique_ptr<Resender> sender = forwarder.resender();
    Resender& resender = *sender;
    // Calls handed to the resender whose outcome is still to come, by key. The signal brings only
    // the key, and the printed line needs the whole entry.
    QHash<QString, DeliveryEntry> sent;
    QObject::connect(&resender, &Resender::resent, &resender,
                     [&sent](const QString& key, const DeliveryOutcome& outcome) {
                         const DeliveryEntry entry = sent.take(key);
                         // Sent again with its Idempotency-Key, so that the service can drop it.
                         const QString earlier =
                             entry.mayHaveReachedTheService()
                                 ? u" (it may have reached the service before)"_s
                                 : QString();
                         if (outcome.state == DeliveryState::Delivered)
                             printLine(u"Delivered: "_s + callLine(entry) + earlier);
                         else
                             printLine(u"Not delivered: %1%2: %3"_s.arg(callLine(entry), earlier,
                                                                        outcome.lastError));
                     });
    DeliveryQuery query;
    query.notDelivered = true;
    query.createdSince = since;
    query.limit = pageSize;
    int delivered = 0;
    int total = 0;
    for (DeliveryEntries page = nextPage(*ledger, query); !page.isEmpty();
         page = nextPage(*ledger, query)) {
        if (total == 0)
            printLine(u"Resending the calls that were not delivered."_s);
        // Filled before resend(), so that an outcome reported during that call already finds its
        // entry.
        for (const DeliveryEntry& entry : std::as_const(page))
            sent.insert(entry.key, entry);
        QEventLoop loop;
        // The page's own loop is the context object, so the connection ends with the page.
        // Otherwise the next page would be counted twice and quit() called on a loop that is gone.
        QObject::connect(&resender, &Resender::allResent, &loop, [&](int reached, int count) {
            delivered += reached;
            total += count;
            loop.quit();
        });
        resender.resend(page);
        // When nothing waits after resend(), the loop must not start: a quit() that came before
        // exec() has no effect, and the wait would not end.
        if (resender.waiting() > 0)
            loop.exec();
        // Moves past the whole page, including calls that failed again, so each is tried once per
        // run and the paging comes to an end.
        query.afterId = page.last().id;
    }
    if (total == 0) {
        printLine(u"No calls that were not delivered in %1."_s.arg(ledger->path()));
        return 0;
    }
    printLine(u"Delivered %1 of %2."_s.arg(delivered).arg(total));
    // One call that stays undelivered is enough for status 1: 499 of 500 gives 1.
    return delivered == total ? 0 : 1;
}
