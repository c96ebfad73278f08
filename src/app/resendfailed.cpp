#include "app/resendfailed.h"

#include "app/relay.h"
#include "common/callcount.h"
#include "common/console.h"
#include "forwarding/resender.h"

#include <QEventLoop>
#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Read in pages, so that a long list never sits in one answer.
constexpr int pageSize = 500;

// The calls not delivered, oldest first.
DeliveryEntries notDelivered(DeliveryLedger& ledger, const QDateTime& since)
{
    DeliveryEntries all;
    DeliveryQuery query;
    query.notDelivered = true;
    query.createdSince = since;
    query.limit = pageSize;
    for (;;) {
        QEventLoop loop;
        DeliveryEntries page;
        quint64 ticket = 0;
        const QMetaObject::Connection found = QObject::connect(
            &ledger, &DeliveryLedger::found, &loop,
            [&](quint64 answered, const DeliveryEntries& entries) {
                if (answered != ticket)
                    return;
                page = entries;
                loop.quit();
            },
            Qt::QueuedConnection);
        ticket = ledger.find(query);
        loop.exec();
        QObject::disconnect(found);
        all += page;
        if (page.size() < pageSize)
            return all;
        query.afterId = page.last().id;
    }
}

} // namespace

std::optional<std::chrono::seconds> durationFrom(const QString& text)
{
    static const QRegularExpression pattern(u"^([0-9]{1,9})([smhd])$"_s);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 number = match.captured(1).toLongLong();
    const QHash<QString, qint64> unit = {
        {u"s"_s, 1}, {u"m"_s, 60}, {u"h"_s, 3600}, {u"d"_s, 86400}};
    return std::chrono::seconds(number * unit.value(match.captured(2)));
}

int resendFailed(Relay& relay, const QDateTime& since)
{
    DeliveryLedger* const ledger = relay.deliveryLedger();
    if (!ledger) {
        printLine(u"No delivery ledger: nothing to resend."_s);
        return 1;
    }
    const DeliveryEntries entries = notDelivered(*ledger, since);
    if (entries.isEmpty()) {
        printLine(u"No calls that were not delivered in %1."_s.arg(ledger->path()));
        return 0;
    }
    printLine(u"Resending %1 that were not delivered."_s.arg(callCount(entries.size())));
    QHash<QString, DeliveryEntry> byKey;
    for (const DeliveryEntry& entry : entries)
        byKey.insert(entry.key, entry);

    CallForwarder& forwarder = relay.forwarder();
    Resender resender(forwarder.delivery(), forwarder.retries());
    QEventLoop loop;
    int delivered = 0;
    QObject::connect(
        &resender, &Resender::resent, &loop,
        [&byKey](const QString& key, const DeliveryOutcome& outcome) {
            const DeliveryEntry& entry = byKey[key];
            const QString when = entry.created.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
            if (outcome.state == DeliveryState::Delivered)
                printLine(u"Delivered: %1 %2"_s.arg(when, entry.record));
            else
                printLine(u"Not delivered: %1 %2: %3"_s.arg(when, entry.record, outcome.lastError));
        });
    QObject::connect(&resender, &Resender::allResent, &loop, [&](int reached, int) {
        delivered = reached;
        loop.quit();
    });
    resender.resend(entries);
    if (resender.waiting() > 0)
        loop.exec();
    printLine(u"Delivered %1 of %2."_s.arg(delivered).arg(entries.size()));
    return delivered == entries.size() ? 0 : 1;
}
