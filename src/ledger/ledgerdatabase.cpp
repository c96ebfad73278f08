// SPDX-License-Identifier: MIT
#include "ledger/ledgerdatabase.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

// Statements that make the file what the ledger expects; each runs on every open.
const std::array setUp = {
    // Readers (a look with sqlite3, a backup) never block the writer, and a commit survives
    // the process being killed without waiting for the disk.
    u"PRAGMA journal_mode = WAL"_s,
    u"PRAGMA synchronous = NORMAL"_s,
    u"CREATE TABLE IF NOT EXISTS deliveries ("
    u"id INTEGER PRIMARY KEY AUTOINCREMENT, "
    u"delivery_key TEXT NOT NULL UNIQUE, "
    u"created TEXT NOT NULL, "
    u"record TEXT NOT NULL, "
    u"url TEXT NOT NULL, "
    u"kind TEXT NOT NULL, "
    u"attempts INTEGER NOT NULL DEFAULT 0, "
    u"state TEXT NOT NULL, "
    u"last_status INTEGER, "
    u"last_error TEXT, "
    u"updated TEXT NOT NULL, "
    u"parked INTEGER, "
    u"retry_at TEXT, "
    u"call_values TEXT)"_s,
    u"CREATE INDEX IF NOT EXISTS deliveries_by_state ON deliveries (state, created)"_s,
    u"CREATE INDEX IF NOT EXISTS deliveries_parked ON deliveries (parked) "
    u"WHERE parked IS NOT NULL"_s,
};

// Columns that a ledger written by an earlier version lacks, added when it is opened.
const std::array addedColumns = {u"retry_at"_s, u"call_values"_s};

// Made after the column, which a ledger written before retries lacks.
const QString retryIndex = u"CREATE INDEX IF NOT EXISTS deliveries_retry ON deliveries "
                           u"(retry_at) WHERE retry_at IS NOT NULL"_s;

// Every name here is one that entryFrom() looks up in a row, so a column added to the table
// reaches an entry only when it is named in both places.
const QString columns =
    u"id, delivery_key, created, record, url, kind, attempts, state, last_status, last_error, "
    u"updated, parked, retry_at, call_values"_s;

// Values are bound as text; an empty one stands for NULL where the SQL says NULLIF(?, '').
QString optionalNumber(const std::optional<qint64>& number)
{
    // A missing number turns into an empty text, which the NULLIF in the SQL stores as NULL; a
    // real 0 is written as "0" and stays apart from it.
    return number ? QString::number(*number) : QString();
}

QString optionalTime(const QDateTime& time)
{
    return time.isValid() ? ledgerTime(time) : QString();
}

// The values stand in the order of ?1 to ?6 in setOutcome. Callers append theirs behind them, so
// the first appended value is ?7; a value inserted here would shift all of those.
QStringList outcomeArguments(const DeliveryOutcome& outcome, const QDateTime& now)
{
    return {QString::number(outcome.attempts),
            deliveryStateName(outcome.state),
            optionalNumber(outcome.lastStatus),
            outcome.lastError,
            ledgerTime(now),
            optionalTime(outcome.retryAt)};
}

// Parked requests are found by their place; the "+" keeps SQLite from looking them up by
// their state instead, among every pending entry.
const QString stillPending = u"+state = 'pending'"_s;

// Every column named here is overwritten: an outcome without a status, an error or a retry time
// sets that column to NULL rather than keeping what an earlier attempt left. It has to be defined
// above the statements joined from it, because globals of one source file are initialised in the
// order they are written.
const QString setOutcome = u"UPDATE deliveries SET attempts = ?1, state = ?2, "
                           u"last_status = NULLIF(?3, ''), last_error = NULLIF(?4, ''), "
                           u"updated = ?5, retry_at = NULLIF(?6, '') "_s;
const QString updateByKey = setOutcome + u"WHERE delivery_key = ?7"_s;
// The same for a call whose request was built only now: it gets the URL as sent.
const QString updateWithUrlByKey = setOutcome + u", url = ?8 WHERE delivery_key = ?7"_s;
const QString updateParkedSql =
    setOutcome + u"WHERE parked BETWEEN ?7 AND ?8 AND "_s + stillPending;
// Thirteen values in the order of the column list, which insert() follows. The id is left out, so
// SQLite assigns it, and AUTOINCREMENT never gives out the id of a deleted entry again.
const QString insertValues =
    u"INTO deliveries (delivery_key, created, record, url, kind, attempts, state, last_status, "
    u"last_error, updated, parked, retry_at, call_values) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
    u"NULLIF(?8, ''), NULLIF(?9, ''), ?10, NULLIF(?11, ''), NULLIF(?12, ''), NULLIF(?13, ''))"_s;
const QString insertSql = u"INSERT "_s + insertValues;
// An entry whose delivery_key is already in the table is skipped instead of failing the statement,
// so the row already there keeps its outcome.
const QString insertUnlessPresentSql = u"INSERT OR IGNORE "_s + insertValues;
const QString selectEntries = u"SELECT "_s + columns + u" FROM deliveries WHERE "_s;
// Both ends of the range belong to it, and the entries come back in the order of their places.
const QString parkedCondition =
    u"parked BETWEEN ?1 AND ?2 AND "_s + stillPending + u" ORDER BY parked"_s;
// Calls whose delivery did not succeed; test sends have no record.
const QString notDeliveredCondition =
    u"state IN ('failed', 'given-up', 'interrupted', 'not-forwarded') AND record <> ''"_s;
// Retries that wait only in the ledger, by the time they are due.
const QString waitingRetry = u"state = 'pending' AND retry_at IS NOT NULL"_s;

// The condition of a query and its values: only what the query asks for, so that SQLite can
// find the states asked for through their index instead of reading every entry.
struct Condition
{
    QString text;
    QStringList values;

    void add(const QString& sql) { text += (text.isEmpty() ? QString() : u" AND "_s) + sql; }
    // The parameter that `value` is bound to.
    QString bind(const QString& value)
    {
        // Appending first makes the size the parameter's number, as SQLite counts from 1: the
        // first value becomes ?1, the second ?2. The text and the list thus agree however many
        // conditions a query has.
        values.append(value);
        return u"?"_s + QString::number(values.size());
    }
};

// A query for one state with afterId 40 gives "state = ?1 AND id > ?2", with the state's name and
// "40" as values. Times are compared as text, so ledgerTime() has to write them in a form that
// sorts by time.
Condition conditionOf(const DeliveryQuery& query)
{
    Condition condition;
    if (query.state)
        condition.add(u"state = "_s + condition.bind(deliveryStateName(*query.state)));
    if (query.createdBefore.isValid())
        condition.add(u"created < "_s + condition.bind(ledgerTime(query.createdBefore)));
    if (query.notDelivered)
        condition.add(u"("_s + notDeliveredCondition + u')');
    if (query.createdSince.isValid())
        condition.add(u"created >= "_s + condition.bind(ledgerTime(query.createdSince)));
    // Added for every query, so the text is never empty and can always follow a WHERE. Ids start
    // at 1, which makes an afterId of 0 match all entries. The value is bound as text, but the
    // column's INTEGER affinity makes SQLite compare it as a number.
    condition.add(u"id > "_s + condition.bind(QString::number(query.afterId)));
    return condition;
}

// NULL gives nothing, whereas a text that is no number gives 0, which is what toLongLong() returns
// when it cannot convert.
std::optional<qint64> numberIn(const SqlRow& row, const QString& column)
{
    const std::optional<QString> text = row.text(column);
    if (!text)
        return std::nullopt;
    return text->toLongLong();
}

// A NULL column leaves an empty text or its default, so a row always yields an entry. A kind or
// state name that is not recognised does not fail the read either: it is taken as PlainPost or
// Pending.
DeliveryEntry entryFrom(const SqlRow& row)
{
    DeliveryEntry entry;
    entry.id = numberIn(row, u"id"_s).value_or(0);
    entry.key = row.text(u"delivery_key"_s).value_or(QString());
    entry.created = ledgerTimeFrom(row.text(u"created"_s).value_or(QString()));
    entry.record = row.text(u"record"_s).value_or(QString());
    entry.url = row.text(u"url"_s).value_or(QString());
    entry.kind = deliveryKindNamed(row.text(u"kind"_s).value_or(QString()))
                     .value_or(DeliveryKind::PlainPost);
    entry.outcome.attempts = static_cast<int>(numberIn(row, u"attempts"_s).value_or(0));
    entry.outcome.state = deliveryStateNamed(row.text(u"state"_s).value_or(QString()))
                              .value_or(DeliveryState::Pending);
    if (const std::optional<qint64> status = numberIn(row, u"last_status"_s))
        entry.outcome.lastStatus = static_cast<int>(*status);
    entry.outcome.lastError = row.text(u"last_error"_s).value_or(QString());
    entry.updated = ledgerTimeFrom(row.text(u"updated"_s).value_or(QString()));
    entry.parked = numberIn(row, u"parked"_s);
    entry.outcome.retryAt = ledgerTimeFrom(row.text(u"retry_at"_s).value_or(QString()));
    if (const std::optional<QString> call = row.text(u"call_values"_s))
        entry.call = forwardedCallFrom(*call);
    return entry;
}

} // namespace

LedgerDatabase::LedgerDatabase(QString path,
                               const std::atomic<SqliteConnection::Clock::rep>* waitLimit,
                               std::chrono::milliseconds lockWait)
    : m_connection(std::move(path), waitLimit, lockWait)
{
}

bool LedgerDatabase::open()
{
    // An open connection has been through the whole set-up below, because each failure there
    // closes it again. The next call after a failure therefore starts from the first statement
    // instead of taking a half-prepared file for a ready one.
    if (m_connection.isOpen())
        return true;
    if (!m_connection.open(SqliteConnection::OpenMode::CreateIfMissing))
        return false;
    for (const QString& statement : setUp) {
        if (!m_connection.execute(statement, {})) {
            m_connection.close();
            return false;
        }
    }
    // A table just created has these columns already, so only an older file is altered. all_of
    // stops at the first column that fails, and the index is made only when all are there, since
    // it names retry_at.
    const bool added = std::ranges::all_of(
        addedColumns, [this](const QString& column) { return addColumn(column); });
    if (!added || !m_connection.execute(retryIndex, {})) {
        m_connection.close();
        return false;
    }
    return true;
}

// SQLite's ADD COLUMN has no IF NOT EXISTS and fails on a column that is present, hence the look
// at the table first. A look that fails counts as a failure, not as a missing column.
bool LedgerDatabase::addColumn(const QString& column)
{
    const std::optional<QList<SqlRow>> present =
        m_connection.query(u"SELECT count(*) AS present FROM pragma_table_info('deliveries') "
                           u"WHERE name = ?1"_s,
                           {column});
    if (!present || present->isEmpty())
        return false;
    if (present->first().text(u"present"_s) == u"1"_s)
        return true;
    // A name of ours, never an outside value.
    return m_connection.execute(u"ALTER TABLE deliveries ADD COLUMN %1 TEXT"_s.arg(column), {});
}

void LedgerDatabase::close()
{
    m_connection.close();
}

bool LedgerDatabase::begin()
{
    // The write lock from the start: a batch never fails half-way for a lock.
    return m_connection.execute(u"BEGIN IMMEDIATE"_s, {});
}

bool LedgerDatabase::commit()
{
    return m_connection.execute(u"COMMIT"_s, {});
}

void LedgerDatabase::rollback()
{
    // The connection may have been closed since the transaction began; there is nothing to send a
    // ROLLBACK to then.
    if (m_connection.isOpen())
        m_connection.execute(u"ROLLBACK"_s, {});
}

// An entry with no attempts at place 7 gets stoppedBeforeSending; one with an attempt, or without
// a place, gets stoppedAfterSending. The places are cleared only afterwards, because that choice
// reads them. They are cleared on waiting retries too, which are still pending and would otherwise
// match a range of places asked for later.
std::optional<int> LedgerDatabase::interruptLeftovers(const QDateTime& now)
{
    // A retry that waits in the ledger was left there on purpose, by a normal end or for room.
    const std::optional<QList<SqlRow>> counted =
        m_connection.query(u"SELECT count(*) AS pending FROM deliveries WHERE state = "
                           u"'pending' AND retry_at IS NULL"_s,
                           {});
    if (!counted || counted->isEmpty())
        return std::nullopt;
    // Counted before the update, with the same condition: afterwards none of these entries is
    // pending any more. Zero means there were none, and an empty result means that a statement
    // failed.
    const int pending = counted->first().text(u"pending"_s).value_or(QString()).toInt();
    // An entry whose request may have gone out (it went, or it waited in memory to go) says
    // that the service may have the call; a parked one surely was not sent.
    if (!m_connection.execute(u"UPDATE deliveries SET state = 'interrupted', updated = ?1, "
                              u"last_error = CASE WHEN attempts > 0 OR parked IS NULL THEN ?2 "
                              u"ELSE ?3 END WHERE state = 'pending' AND retry_at IS NULL"_s,
                              {ledgerTime(now), stoppedAfterSending, stoppedBeforeSending}) ||
        !m_connection.execute(u"UPDATE deliveries SET parked = NULL WHERE parked IS NOT NULL"_s,
                              {}))
        return std::nullopt;
    return pending;
}

// An entry goes only when it is settled, too old and outside the newest ones. Were keptNewest 3,
// with ids 1 to 5, the offset of 2 would find id 3, and only 1 and 2 could go. With fewer entries
// than that the inner SELECT gives NULL, the comparison is never true and nothing is deleted.
bool LedgerDatabase::prune(const QDateTime& now)
{
    // Older than the newest `keptNewest` and than `keptFor`: whichever keeps more.
    return m_connection.execute(
        u"DELETE FROM deliveries WHERE created < ?1 AND state <> 'pending' AND id < "
        u"(SELECT id FROM deliveries ORDER BY id DESC LIMIT 1 OFFSET %1)"_s.arg(keptNewest - 1),
        {ledgerTime(now.addDays(-keptFor.count()))});
}

// The values follow the numbering in insertValues. A missing status, place, retry time or call
// goes in as an empty text and is stored as NULL, while an empty record stays an empty text, which
// is how queries tell test sends apart.
bool LedgerDatabase::insert(const DeliveryEntry& entry, bool unlessPresent)
{
    return m_connection.execute(
        unlessPresent ? insertUnlessPresentSql : insertSql,
        {entry.key, ledgerTime(entry.created), entry.record, entry.url,
         deliveryKindName(entry.kind), QString::number(entry.outcome.attempts),
         deliveryStateName(entry.outcome.state), optionalNumber(entry.outcome.lastStatus),
         entry.outcome.lastError, ledgerTime(entry.updated), optionalNumber(entry.parked),
         optionalTime(entry.outcome.retryAt),
         entry.call ? forwardedCallText(*entry.call) : QString()});
}

bool LedgerDatabase::update(const QString& key, const DeliveryOutcome& outcome,
                            const QDateTime& now, const QString& url)
{
    // An empty URL leaves the stored one as it is. Otherwise the key is still ?7 and the URL ?8,
    // although the SQL names ?8 first: the numbers go by the order of the list, not by the place
    // in the text.
    if (!url.isEmpty())
        return m_connection.execute(updateWithUrlByKey, outcomeArguments(outcome, now)
                                                            << key << url);
    return m_connection.execute(updateByKey, outcomeArguments(outcome, now) << key);
}

// Entries in the range that are no longer pending are left alone, so an outcome already settled is
// not overwritten.
bool LedgerDatabase::updateParked(qint64 first, qint64 last, const DeliveryOutcome& outcome,
                                  const QDateTime& now)
{
    return m_connection.execute(updateParkedSql, outcomeArguments(outcome, now)
                                                     << QString::number(first)
                                                     << QString::number(last));
}

std::optional<DeliveryEntries> LedgerDatabase::parked(qint64 first, qint64 last)
{
    return entries(parkedCondition, {QString::number(first), QString::number(last)});
}

std::optional<DeliveryEntries> LedgerDatabase::find(const DeliveryQuery& query)
{
    Condition condition = conditionOf(query);
    const QString order =
        query.newestFirst ? u" ORDER BY id DESC LIMIT "_s : u" ORDER BY id LIMIT "_s;
    // The limit is bound last and takes the next free number: after a state and an id it is ?3.
    // This has to come before condition.values is handed on, as bind() is what puts the limit into
    // it.
    const QString text = condition.text + order + condition.bind(QString::number(query.limit));
    return entries(text, condition.values);
}

// Counts everything that matches: the query's limit and order play no part here.
std::optional<qint64> LedgerDatabase::count(const DeliveryQuery& query)
{
    const Condition condition = conditionOf(query);
    return countWhere(condition.text, condition.values);
}

std::optional<int> LedgerDatabase::pickUpInterrupted(const QDateTime& since, const QDateTime& now)
{
    // Both statements use this text, so ?1 has to be `since` in each; the update adds the current
    // time as ?2. That time becomes retry_at, which makes the calls due at once and also turns
    // them into waiting retries that interruptLeftovers() passes over. Test sends have an empty
    // record and stay interrupted.
    const QString condition = u"state = 'interrupted' AND record <> '' AND created >= ?1"_s;
    const std::optional<qint64> found = countWhere(condition, {ledgerTime(since)});
    if (!found || !m_connection.execute(u"UPDATE deliveries SET state = 'pending', retry_at = ?2, "
                                        u"updated = ?2 WHERE "_s +
                                            condition,
                                        {ledgerTime(since), ledgerTime(now)}))
        return std::nullopt;
    return static_cast<int>(*found);
}

std::optional<int> LedgerDatabase::giveUpWaitingRetries(const QString& reason, const QDateTime& now)
{
    // The count comes first because the update takes the entries out of the condition: their state
    // changes and their retry_at is cleared.
    const std::optional<qint64> found = countWhere(waitingRetry, {});
    if (!found || !m_connection.execute(u"UPDATE deliveries SET state = 'given-up', "
                                        u"last_error = ?1, retry_at = NULL, updated = ?2 WHERE "_s +
                                            waitingRetry,
                                        {reason, ledgerTime(now)}))
        return std::nullopt;
    return static_cast<int>(*found);
}

// Entries taken stay pending but lose their retry_at, so a second call does not take them again,
// and interruptLeftovers() finds them if the process ends before their outcome is written. A
// failure half-way returns nothing although some rows may be changed already, so the caller needs
// a transaction around this and has to roll it back.
std::optional<DeliveryEntries> LedgerDatabase::takeDueRetries(const QDateTime& dueBy, int limit)
{
    const QString due = waitingRetry + u" AND retry_at <= ?1"_s;
    // The longest due come first, and the id settles a tie: with a limit of 2 and retries due at
    // 10:00, 10:05 and 10:05, the first and the lower id of the other two are taken. The entries
    // are read before the update and so still carry the time they were due.
    std::optional<DeliveryEntries> taken = entries(due + u" ORDER BY retry_at, id LIMIT ?2"_s,
                                                   {ledgerTime(dueBy), QString::number(limit)});
    if (!taken)
        return std::nullopt;
    // Those taken wait in memory from now on.
    for (const DeliveryEntry& entry : std::as_const(*taken)) {
        if (!m_connection.execute(u"UPDATE deliveries SET retry_at = NULL WHERE id = ?1"_s,
                                  {QString::number(entry.id)}))
            return std::nullopt;
    }
    return taken;
}

std::optional<QDateTime> LedgerDatabase::nextRetry()
{
    const std::optional<QList<SqlRow>> rows = m_connection.query(
        u"SELECT min(retry_at) AS next FROM deliveries WHERE "_s + waitingRetry, {});
    if (!rows || rows->isEmpty())
        return std::nullopt;
    // min() over no entries still gives one row, holding NULL, which is read here as an empty
    // text. So no waiting retry is a result of its own, apart from the nullopt of a query that
    // failed.
    return ledgerTimeFrom(rows->first().text(u"next"_s).value_or(QString()));
}

// The condition becomes part of the SQL as it stands; outside values belong in `arguments`,
// numbered from ?1.
std::optional<qint64> LedgerDatabase::countWhere(const QString& condition,
                                                 const QStringList& arguments)
{
    const std::optional<QList<SqlRow>> rows = m_connection.query(
        u"SELECT count(*) AS entries FROM deliveries WHERE "_s + condition, arguments);
    if (!rows || rows->isEmpty())
        return std::nullopt;
    return numberIn(rows->first(), u"entries"_s);
}

// The condition may end in ORDER BY and LIMIT, as it is the last part of the statement. An empty
// list means that nothing matched, nullopt that the query failed; callers pass that difference on.
std::optional<DeliveryEntries> LedgerDatabase::entries(const QString& condition,
                                                       const QStringList& arguments)
{
    const std::optional<QList<SqlRow>> rows =
        m_connection.query(selectEntries + condition, arguments);
    if (!rows)
        return std::nullopt;
    DeliveryEntries result;
    result.reserve(rows->size());
    for (const SqlRow& row : *rows)
        result.append(entryFrom(row));
    return result;
}
