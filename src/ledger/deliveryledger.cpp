// SPDX-License-Identifier: MIT
#include "ledger/deliveryledger.h"

#include "common/console.h"
#include "common/threadname.h"

#include <QHash>

#include <algorithm>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

// A URL as the ledger keeps it: never with its password.
QString writtenUrl(const QUrl& url)
{
    return url.toString(QUrl::RemovePassword | QUrl::FullyEncoded);
}

} // namespace

// The thread starts here and enters run at once, so every member that run uses must be constructed
// before m_thread. The database gets the address of m_waitLimit, which endBy later sets from
// another thread.
DeliveryLedger::DeliveryLedger(QString path, RetrySchedule retries, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_retries(retries),
      m_database(m_path, &m_waitLimit, lockWait), m_thread([this] { run(); })
{
}

DeliveryLedger::~DeliveryLedger()
{
    finish();
}

// Blocks until the ledger thread has tried the start. The promise is fulfilled by writeChanges
// after the attempt, successful or not, or by sayWhatIsLeft when the thread ends without one;
// every way out of run has to keep this up, or the caller hangs.
void DeliveryLedger::open()
{
    auto tried = std::make_shared<std::promise<void>>();
    std::future<void> done = tried->get_future();
    {
        const std::lock_guard lock(m_mutex);
        // Once finishing is set the thread may take no further operation, and the wait below could
        // last forever.
        if (m_finishing)
            return;
        m_incoming.push_back(Start{std::move(tried)});
    }
    m_wake.notify_one();
    done.wait();
}

void DeliveryLedger::add(DeliveryEntry entry)
{
    post(Add{std::move(entry)});
}

// The URL becomes text in run, on the ledger thread, so the caller does not spend time on it.
void DeliveryLedger::add(DeliveryEntry entry, const QUrl& url)
{
    post(Add{std::move(entry), url});
}

// The time is taken here, so the entry tells when the change happened, even if the ledger cannot
// be written until much later.
void DeliveryLedger::update(const QString& key, const DeliveryOutcome& outcome, const QUrl& url)
{
    post(Update{key, outcome, QDateTime::currentDateTimeUtc(), url});
}

void DeliveryLedger::updateParked(qint64 first, qint64 last, const DeliveryOutcome& outcome)
{
    post(UpdateParked{first, last, outcome, QDateTime::currentDateTimeUtc()});
}

void DeliveryLedger::takeParked(qint64 first, qint64 last)
{
    post(TakeParked{first, last});
}

// The answer comes through the signal found, with the ticket returned here. The ledger thread may
// emit it before this function returns, so a receiver must not count on knowing the ticket
// already. A query posted once the ledger is finishing gets no answer.
quint64 DeliveryLedger::find(const DeliveryQuery& query)
{
    quint64 ticket = 0;
    {
        const std::lock_guard lock(m_mutex);
        ticket = ++m_lastTicket;
    }
    post(Find{ticket, query});
    return ticket;
}

quint64 DeliveryLedger::count(const DeliveryQuery& query)
{
    quint64 ticket = 0;
    {
        const std::lock_guard lock(m_mutex);
        ticket = ++m_lastTicket;
    }
    // The last value makes this a count, which is answered through counted instead of found.
    post(Find{ticket, query, true});
    return ticket;
}

void DeliveryLedger::pickUpInterrupted(const QDateTime& since)
{
    post(PickUp{since});
}

void DeliveryLedger::giveUpWaitingRetries(const QString& reason)
{
    post(GiveUpWaiting{reason});
}

void DeliveryLedger::takeDueRetries(const QDateTime& dueBy, int limit)
{
    post(TakeRetries{dueBy, limit});
}

void DeliveryLedger::post(Operation operation)
{
    bool first = false;
    {
        const std::lock_guard lock(m_mutex);
        // Only a caller that goes on after the end could get here; its outcome has its line.
        if (m_finishing)
            return;
        // Read under the same lock that run holds when it swaps the queue out, so the first
        // operation after a swap is the one that wakes the thread.
        first = m_incoming.empty();
        m_incoming.push_back(std::move(operation));
    }
    // Those that follow are gathered with the first: waking the thread for each would cost a
    // switch between threads per change.
    if (first)
        m_wake.notify_one();
}

// Sets the time by which writing must be over, but does not stop the thread; finish does that.
// Once run sees the deadline it retries what waits at once, and after it has passed the last round
// makes no further attempt to write.
void DeliveryLedger::endBy(Clock::time_point deadline)
{
    m_waitLimit = deadline.time_since_epoch().count();
    {
        const std::lock_guard lock(m_mutex);
        m_endBy = deadline;
    }
    m_wake.notify_one();
}

// What was queued before is still taken up by the last round of run; what comes later is dropped
// by post. It joins the thread, so it must not be called from a slot that runs on the ledger
// thread. A second call finds nothing to join.
void DeliveryLedger::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

// Each round takes the queued operations, sorts them into changes (m_unwritten) and reads
// (m_reads), writes the changes in one transaction and then answers the reads. A read therefore
// finds the changes posted before it in the ledger, unless writing failed. The mutex guards what
// other threads hand over: the queue, the finishing flag, the deadline and the tickets.
void DeliveryLedger::run()
{
    nameThisThread("cidrelay-ledger");
    for (;;) {
        std::deque<Operation> incoming;
        bool finishing = false;
        std::optional<Clock::time_point> endBy;
        {
            std::unique_lock lock(m_mutex);
            // The deadline wakes the thread only until m_ending is set; without that check the
            // condition would stay true and the loop would spin.
            const auto due = [this] {
                return m_finishing || !m_incoming.empty() || (m_endBy && !m_ending);
            };
            // With nothing left over the thread sleeps until it is woken. Changes or reads left
            // from an earlier round also wake it at m_retryAt.
            if (m_unwritten.empty() && m_reads.empty())
                m_wake.wait(lock, due);
            else
                m_wake.wait_until(lock, m_retryAt, due);
            // The lock is released during this wait, so further operations join the batch; only
            // finishing cuts it short. While writing fails there is no point in it, as the changes
            // wait for m_retryAt anyway.
            if (!m_failing)
                m_wake.wait_for(lock, m_gathering.length(), [this] { return m_finishing; });
            // Swapping keeps the lock short: callers of post do not wait while the database is
            // written.
            incoming.swap(m_incoming);
            // A call's entry, its sending and its outcome are three changes: more is a flood,
            // written in fewer, larger batches.
            m_gathering.gathered(incoming.size() > 3);
            finishing = m_finishing;
            endBy = m_endBy;
        }
        if (endBy && !m_ending) {
            // What waits is tried again at once.
            m_ending = true;
            m_retryAt = Clock::now();
        }
        // While writing fails, new changes just gather until m_retryAt. A start is the exception
        // and is tried at once, because the caller of open is blocked on it.
        bool startDue = false;
        for (Operation& operation : incoming) {
            std::visit(
                [&](auto& op) {
                    using Op = std::decay_t<decltype(op)>;
                    // Operations that owe an answer are kept apart from the changes, so one that
                    // cannot be answered yet does not hold up the writing. TakeRetries belongs
                    // here although it changes the ledger too.
                    if constexpr (std::is_same_v<Op, TakeParked> || std::is_same_v<Op, Find> ||
                                  std::is_same_v<Op, TakeRetries>) {
                        m_reads.emplace_back(std::move(op));
                    } else {
                        if constexpr (std::is_same_v<Op, Add>) {
                            if (!op.url.isEmpty())
                                op.entry.url = writtenUrl(std::exchange(op.url, {}));
                        } else if constexpr (std::is_same_v<Op, Update>) {
                            if (!op.url.isEmpty())
                                op.urlText = writtenUrl(std::exchange(op.url, {}));
                        }
                        startDue = startDue || std::is_same_v<Op, Start>;
                        m_unwritten.emplace_back(std::move(op));
                    }
                },
                operation);
        }
        // The last round makes at most one attempt to write. Whatever is still unwritten goes to
        // sayWhatIsLeft, and waiting reads end without an answer.
        if (finishing) {
            if (!m_unwritten.empty() && (!endBy || Clock::now() < *endBy))
                writeChanges();
            sayWhatIsLeft();
            m_database.close();
            return;
        }
        if (!m_unwritten.empty() && (!m_failing || startDue || Clock::now() >= m_retryAt))
            writeChanges();
        answerReads();
    }
}

// Merges each update into the unwritten entry or the earlier unwritten update with the same key,
// and keeps the other changes in their order. An Add followed by two updates of its key becomes
// one insert with the second outcome. A batch that failed is folded again together with what came
// since, which does no harm to what was folded before.
void DeliveryLedger::foldOutcomes()
{
    // A delivery that ended before its entry was written is written once, as it ended; one
    // that went out and ended within a batch, once, as it ended.
    std::deque<Change> kept;
    // Elements of a deque stay where they are while others are added at its end.
    QHash<QString, DeliveryEntry*> unwrittenEntries;
    QHash<QString, Update*> unwrittenUpdates;
    for (Change& change : m_unwritten) {
        if (const Update* update = std::get_if<Update>(&change)) {
            if (DeliveryEntry* entry = unwrittenEntries.value(update->key)) {
                entry->outcome = update->outcome;
                entry->updated = update->at;
                // An empty text means that this update brought no URL, so the one known so far
                // stays.
                if (!update->urlText.isEmpty())
                    entry->url = update->urlText;
                continue;
            }
            if (Update* earlier = unwrittenUpdates.value(update->key)) {
                earlier->outcome = update->outcome;
                earlier->at = update->at;
                if (!update->urlText.isEmpty())
                    earlier->urlText = update->urlText;
                continue;
            }
        }
        // The maps must point to the element in kept, because the move leaves the one in
        // m_unwritten without its contents.
        kept.push_back(std::move(change));
        if (Add* add = std::get_if<Add>(&kept.back()))
            unwrittenEntries.insert(add->entry.key, &add->entry);
        else if (Update* update = std::get_if<Update>(&kept.back()))
            unwrittenUpdates.insert(update->key, update);
    }
    m_unwritten.swap(kept);
}

// Writes all waiting changes or none. After a commit m_unwritten is cleared; after a failure the
// transaction is rolled back and the changes stay for the next attempt. Lines and signals about
// what was done come after the commit, since an attempt that is rolled back will be repeated.
bool DeliveryLedger::writeChanges()
{
    foldOutcomes();
    Leftovers leftovers;
    bool written = m_database.open() && m_database.begin();
    for (auto change = m_unwritten.begin(); written && change != m_unwritten.end(); ++change)
        written = apply(*change, leftovers);
    if (written && m_addedSincePrune >= pruneEvery) {
        written = m_database.prune(QDateTime::currentDateTimeUtc());
        m_addedSincePrune = 0;
    }
    written = written && m_database.commit();
    // The spool is removed only once its changes are committed. If the relay stops between the
    // two, the next start applies the file again, which applySpool allows for.
    if (written && m_spoolApplied > 0) {
        printLine(u"The delivery ledger %1 took the %2 changes that the last end kept in %3."_s
                      .arg(m_path)
                      .arg(m_spoolApplied)
                      .arg(m_spool.path()));
        m_spool.remove();
    }
    // A start that was rolled back applies the spool anew and sets its own count.
    m_spoolApplied = 0;
    if (written) {
        if (leftovers.interrupted && *leftovers.interrupted > 0)
            printLine(u"Deliveries left pending by a run that did not end normally: %1, now "
                      u"marked interrupted in %2."_s.arg(*leftovers.interrupted)
                          .arg(m_path));
        if (leftovers.pickedUp > 0)
            Q_EMIT pickedUp(leftovers.pickedUp);
        if (leftovers.givenUp)
            Q_EMIT waitingGivenUp(*leftovers.givenUp);
    } else {
        // Taken before the rollback and the close, so that it names the failure that stopped the
        // batch.
        const QString reason = m_database.lastError();
        m_database.rollback();
        m_database.close();
        failed(reason);
    }
    // Whoever waits for the start goes on, whatever came of it.
    for (Change& change : m_unwritten) {
        // A failed start stays in m_unwritten and is tried again without a promise. The reset
        // matters: setting the same promise twice would throw.
        if (Start* start = std::get_if<Start>(&change); start && start->tried) {
            start->tried->set_value();
            start->tried.reset();
        }
    }
    if (!written)
        return false;
    m_unwritten.clear();
    m_failures = 0;
    // An empty reason tells receivers that the ledger can be written again.
    if (m_failing) {
        m_failing = false;
        Q_EMIT failureChanged({});
    }
    return true;
}

// Gives the number of changes applied, 0 when there is no spool, and nullopt when one could not be
// written. In that last case the whole start is rolled back and the file stays.
std::optional<int> DeliveryLedger::applySpool()
{
    if (!m_spool.exists())
        return 0;
    const QList<LedgerSpool::Change> changes = m_spool.read();
    for (const LedgerSpool::Change& change : changes) {
        using Kind = LedgerSpool::Change::Kind;
        // An entry written before (the file was not removed after) stays as it is.
        const bool written =
            change.kind == Kind::Add ? m_database.insert(change.entry, true)
            : change.kind == Kind::Update
                ? m_database.update(change.key, change.outcome, change.at, change.url)
                : m_database.updateParked(change.first, change.last, change.outcome, change.at);
        if (!written)
            return std::nullopt;
    }
    return int(changes.size());
}

// Runs inside the transaction opened by writeChanges; a false result rolls back the whole batch,
// not just this change. Results to be announced are gathered in leftovers until the commit.
bool DeliveryLedger::apply(Change& change, Leftovers& leftovers)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return std::visit(
        [&](auto& op) {
            using Op = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<Op, Start>) {
                // What the last end kept comes first: it may end deliveries left pending.
                const std::optional<int> kept = applySpool();
                if (!kept)
                    return false;
                m_spoolApplied = *kept;
                leftovers.interrupted = m_database.interruptLeftovers(now);
                m_addedSincePrune = 0;
                return leftovers.interrupted.has_value() && m_database.prune(now);
            } else if constexpr (std::is_same_v<Op, Add>) {
                ++m_addedSincePrune;
                return m_database.insert(op.entry);
            } else if constexpr (std::is_same_v<Op, Update>) {
                return m_database.update(op.key, op.outcome, op.at, op.urlText);
            } else if constexpr (std::is_same_v<Op, UpdateParked>) {
                return m_database.updateParked(op.first, op.last, op.outcome, op.at);
            } else if constexpr (std::is_same_v<Op, PickUp>) {
                const std::optional<int> picked = m_database.pickUpInterrupted(op.since, now);
                // Added up, because one batch may hold several of these requests.
                leftovers.pickedUp += picked.value_or(0);
                return picked.has_value();
            } else {
                // This last branch is for GiveUpWaiting alone; another kind of change needs a
                // branch of its own before it.
                leftovers.givenUp = m_database.giveUpWaitingRetries(op.reason, now);
                return leftovers.givenUp.has_value();
            }
        },
        change);
}

// Only the first failure in a row prints the line and emits the signal; later ones just renew the
// reason and the time of the next attempt.
void DeliveryLedger::failed(const QString& reason)
{
    if (!m_failing) {
        m_failing = true;
        printLine(u"Cannot write the delivery ledger %1: %2. Deliveries go on; their entries "
                  u"wait in memory until the ledger can be written."_s.arg(m_path, reason));
        Q_EMIT failureChanged(reason);
    }
    m_lastFailure = reason;
    ++m_failures;
    // The third failure in a row waits for m_retries.after(3). Once a deadline is set the wait is
    // retryAtTheEnd, whatever the count.
    m_retryAt = Clock::now() + (m_ending ? retryAtTheEnd : m_retries.after(m_failures));
}

// Goes through the waiting reads in order and erases those answered; one that cannot be answered
// stays without blocking those behind it. No lock is held while the signals are emitted, and new
// requests go to m_incoming, so a receiver may post from its slot without disturbing this loop.
void DeliveryLedger::answerReads()
{
    for (auto read = m_reads.begin(); read != m_reads.end();) {
        if (const TakeParked* take = std::get_if<TakeParked>(&*read)) {
            const std::optional<DeliveryEntries> entries = parkedEntries(take->first, take->last);
            if (!entries) {
                ++read;
                continue;
            }
            Q_EMIT parkedTaken(take->first, take->last, *entries);
        } else if (const TakeRetries* take = std::get_if<TakeRetries>(&*read)) {
            if (!takeRetries(*take)) {
                ++read;
                continue;
            }
        } else {
            const Find& find = std::get<Find>(*read);
            // A count that fails stays for a later round, so a number told by counted was really
            // read. A find that fails is answered with an empty list and is done.
            if (find.count) {
                const std::optional<qint64> count =
                    m_database.open() ? m_database.count(find.query) : std::nullopt;
                if (!count) {
                    ++read;
                    continue;
                }
                Q_EMIT counted(find.ticket, *count);
            } else {
                std::optional<DeliveryEntries> entries;
                if (m_database.open())
                    entries = m_database.find(find.query);
                Q_EMIT found(find.ticket, entries.value_or(DeliveryEntries()));
            }
        }
        read = m_reads.erase(read);
    }
    // A read that could not be answered is tried again in a while.
    if (!m_reads.empty() && !m_failing)
        m_retryAt = Clock::now() + (m_ending ? retryAtTheEnd : m_retries.after(1));
}

bool DeliveryLedger::takeRetries(const TakeRetries& take)
{
    // Those not yet written would be missed, and one taken twice would be sent twice.
    if (!m_unwritten.empty() || !m_database.open() || !m_database.begin())
        return false;
    const std::optional<DeliveryEntries> taken = m_database.takeDueRetries(take.dueBy, take.limit);
    // Read in the same transaction, so the next due time already leaves out the retries just
    // taken.
    const std::optional<QDateTime> next = taken ? m_database.nextRetry() : std::nullopt;
    if (!next || !m_database.commit()) {
        m_database.rollback();
        return false;
    }
    // Told only after the commit: after a rollback the same retries would be taken again, and sent
    // twice if they had been handed out already.
    Q_EMIT retriesTaken(*taken, *next);
    return true;
}

// An entry is either in memory or in the database, never counted from both, because writeChanges
// clears m_unwritten once it has committed. A result of nullopt means the database could not be
// read, and the request is kept.
std::optional<DeliveryEntries> DeliveryLedger::parkedEntries(qint64 first, qint64 last)
{
    // Those not yet written wait in memory, behind those written.
    DeliveryEntries entries;
    for (const Change& change : m_unwritten) {
        if (const Add* add = std::get_if<Add>(&change);
            add && add->entry.parked && *add->entry.parked >= first && *add->entry.parked <= last)
            entries.append(add->entry);
    }
    // Both ends of the range count: 4 to 6 asks for three entries. If all three are in memory the
    // database is not touched; if only 6 is, the range is read and what is found goes in front of
    // it.
    if (entries.size() < last - first + 1) {
        std::optional<DeliveryEntries> written;
        if (m_database.open())
            written = m_database.parked(first, last);
        if (!written)
            return std::nullopt;
        entries = *written + entries;
    }
    return entries;
}

// Hands the entries and outcomes that were not written to the spool, in their order, since the
// next start applies them one by one and an update needs its entry first. Start, PickUp and
// GiveUpWaiting are not kept.
void DeliveryLedger::sayWhatIsLeft()
{
    foldOutcomes();
    QList<LedgerSpool::Change> kept;
    for (const Change& change : m_unwritten) {
        using Kind = LedgerSpool::Change::Kind;
        if (const Add* add = std::get_if<Add>(&change))
            kept.append({Kind::Add, add->entry});
        else if (const Update* update = std::get_if<Update>(&change))
            kept.append({Kind::Update,
                         {},
                         update->key,
                         0,
                         0,
                         update->outcome,
                         update->at,
                         update->urlText});
        else if (const UpdateParked* parked = std::get_if<UpdateParked>(&change))
            kept.append({Kind::UpdateParked,
                         {},
                         {},
                         parked->first,
                         parked->last,
                         parked->outcome,
                         parked->at});
    }
    if (!kept.isEmpty()) {
        const QString why = m_lastFailure.isEmpty() ? u"no time was left"_s : m_lastFailure;
        // The file may still hold changes from an earlier end if no start has managed to write
        // them since.
        const Outcome spooled = m_spool.append(kept);
        m_keptEverything = bool(spooled);
        if (spooled)
            printLine(u"Changes to the delivery ledger %1 not written before the end: %2 (%3); "
                      u"they are kept in %4, and the next start writes them first."_s.arg(m_path)
                          .arg(kept.size())
                          .arg(why, m_spool.path()));
        else
            printLine(u"Changes to the delivery ledger %1 not written before the end: %2 (%3), "
                      u"nor kept for the next start (%4); the lines above say what became of "
                      u"those deliveries."_s.arg(m_path)
                          .arg(kept.size())
                          .arg(why, spooled.error()));
    }
    for (Change& change : m_unwritten) {
        // The thread may end before a start was tried; without this the caller of open would go on
        // waiting.
        if (Start* start = std::get_if<Start>(&change); start && start->tried)
            start->tried->set_value();
    }
}
