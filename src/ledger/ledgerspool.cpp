// SPDX-License-Identifier: MIT
#include "ledger/ledgerspool.h"

#include "common/console.h"
#include "common/privatefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// How much of a line that holds no change is shown.
constexpr qsizetype shownLength = 200;

// These three names are what the file holds under "change": lineOf() writes them and changeOf()
// compares with them. If one is altered, lines already in a spool no longer match, and read()
// leaves them out.
const QString addName = u"add"_s;
const QString updateName = u"update"_s;
const QString updateParkedName = u"update-parked"_s;

// Optional fields are written only when set, so outcomeOf() can tell "no status" from a status of
// 0 by the missing key.
void putOutcome(QJsonObject& object, const DeliveryOutcome& outcome)
{
    object.insert(u"attempts"_s, outcome.attempts);
    object.insert(u"state"_s, deliveryStateName(outcome.state));
    if (outcome.lastStatus)
        object.insert(u"last_status"_s, *outcome.lastStatus);
    if (!outcome.lastError.isEmpty())
        object.insert(u"last_error"_s, outcome.lastError);
    if (outcome.retryAt.isValid())
        object.insert(u"retry_at"_s, ledgerTime(outcome.retryAt));
}

// A state that deliveryStateNamed() does not know, or attempts that are no number, give nothing,
// and changeOf() then drops the whole line. The other fields may be absent and keep their empty
// values.
std::optional<DeliveryOutcome> outcomeOf(const QJsonObject& object)
{
    const std::optional<DeliveryState> state =
        deliveryStateNamed(object.value(u"state"_s).toString());
    if (!state || !object.value(u"attempts"_s).isDouble())
        return std::nullopt;
    DeliveryOutcome outcome;
    outcome.attempts = object.value(u"attempts"_s).toInt();
    outcome.state = *state;
    if (object.contains(u"last_status"_s))
        outcome.lastStatus = object.value(u"last_status"_s).toInt();
    outcome.lastError = object.value(u"last_error"_s).toString();
    if (object.contains(u"retry_at"_s))
        outcome.retryAt = ledgerTimeFrom(object.value(u"retry_at"_s).toString());
    return outcome;
}

QByteArray lineOf(const LedgerSpool::Change& change)
{
    QJsonObject object;
    // An Add carries its outcome inside its entry; its change.outcome is not written. The
    // outcome's fields lie at the top level, beside those of the change, where outcomeOf() looks
    // for them.
    putOutcome(object, change.kind == LedgerSpool::Change::Kind::Add ? change.entry.outcome
                                                                     : change.outcome);
    switch (change.kind) {
    case LedgerSpool::Change::Kind::Add: {
        const DeliveryEntry& entry = change.entry;
        object.insert(u"change"_s, addName);
        object.insert(u"delivery_key"_s, entry.key);
        object.insert(u"created"_s, ledgerTime(entry.created));
        object.insert(u"updated"_s, ledgerTime(entry.updated));
        object.insert(u"record"_s, entry.record);
        object.insert(u"url"_s, entry.url);
        object.insert(u"kind"_s, deliveryKindName(entry.kind));
        if (entry.parked)
            object.insert(u"parked"_s, *entry.parked);
        if (entry.call)
            object.insert(u"call_values"_s, forwardedCallText(*entry.call));
        break;
    }
    case LedgerSpool::Change::Kind::Update:
        object.insert(u"change"_s, updateName);
        object.insert(u"delivery_key"_s, change.key);
        object.insert(u"updated"_s, ledgerTime(change.at));
        // Left out when empty; changeOf() reads a missing URL back as an empty one, which stands
        // for "keep the URL".
        if (!change.url.isEmpty())
            object.insert(u"url"_s, change.url);
        break;
    case LedgerSpool::Change::Kind::UpdateParked:
        object.insert(u"change"_s, updateParkedName);
        object.insert(u"first"_s, change.first);
        object.insert(u"last"_s, change.last);
        object.insert(u"updated"_s, ledgerTime(change.at));
        break;
    }
    // Compact JSON writes a line break inside a string as an escape, so the only real one is the
    // '\n' added here. That is what lets read() take the file line by line and append() add new
    // lines after the old.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<LedgerSpool::Change> changeOf(const QByteArray& line)
{
    // A line that does not parse gives an empty object. The lookups below then yield empty values,
    // and the single check after them turns the line down.
    const QJsonDocument document = QJsonDocument::fromJson(line);
    const QJsonObject object = document.object();
    const std::optional<DeliveryOutcome> outcome = outcomeOf(object);
    const QString name = object.value(u"change"_s).toString();
    const QDateTime updated = ledgerTimeFrom(object.value(u"updated"_s).toString());
    if (!document.isObject() || !outcome || !updated.isValid())
        return std::nullopt;
    LedgerSpool::Change change;
    change.outcome = *outcome;
    change.at = updated;
    if (name == addName) {
        DeliveryEntry& entry = change.entry;
        const std::optional<DeliveryKind> kind =
            deliveryKindNamed(object.value(u"kind"_s).toString());
        entry.key = object.value(u"delivery_key"_s).toString();
        entry.created = ledgerTimeFrom(object.value(u"created"_s).toString());
        entry.updated = updated;
        entry.record = object.value(u"record"_s).toString();
        entry.url = object.value(u"url"_s).toString();
        // Reading an Add fills both entry.outcome and change.outcome, and likewise entry.updated
        // and change.at, although lineOf() takes them from the entry alone.
        entry.outcome = *outcome;
        if (object.contains(u"parked"_s))
            entry.parked = object.value(u"parked"_s).toInteger();
        if (object.contains(u"call_values"_s))
            entry.call = forwardedCallFrom(object.value(u"call_values"_s).toString());
        // Kind, key and creation time are required. The record, the URL, the parked place and the
        // call may be missing.
        if (!kind || entry.key.isEmpty() || !entry.created.isValid())
            return std::nullopt;
        entry.kind = *kind;
        change.kind = LedgerSpool::Change::Kind::Add;
    } else if (name == updateName) {
        change.key = object.value(u"delivery_key"_s).toString();
        change.url = object.value(u"url"_s).toString();
        if (change.key.isEmpty())
            return std::nullopt;
        change.kind = LedgerSpool::Change::Kind::Update;
    } else if (name == updateParkedName) {
        // Places are 64-bit, hence toInteger(): toInt() would give 0 for a place beyond the range
        // of int.
        change.first = object.value(u"first"_s).toInteger();
        change.last = object.value(u"last"_s).toInteger();
        change.kind = LedgerSpool::Change::Kind::UpdateParked;
    } else {
        return std::nullopt;
    }
    return change;
}

} // namespace

// Only the last suffix is dropped: "/data/ledger.db" gives "/data/ledger-spool.jsonl", and
// "/data/a.b.db" gives "/data/a.b-spool.jsonl".
LedgerSpool::LedgerSpool(const QString& ledgerPath)
    : m_path(QFileInfo(ledgerPath).path() + u'/' + QFileInfo(ledgerPath).completeBaseName() +
             u"-spool.jsonl"_s)
{
}

bool LedgerSpool::exists() const
{
    return QFile::exists(m_path);
}

QList<LedgerSpool::Change> LedgerSpool::read() const
{
    QList<Change> changes;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return changes;
    // readLine() keeps the line break, so a blank line is still "\n" here and does not end the
    // loop; only the end of the file or a failed read returns nothing.
    for (QByteArray line; !(line = file.readLine()).isEmpty();) {
        if (line.trimmed().isEmpty())
            continue;
        if (const std::optional<Change> change = changeOf(line))
            changes.append(*change);
        else
            printLine(u"A line of %1 holds no change and is left out: %2"_s.arg(
                m_path, QString::fromUtf8(line.trimmed().left(shownLength))));
    }
    return changes;
}

// The earlier content is carried over as raw bytes, not parsed, so lines that changeOf() cannot
// read survive too. It comes first because order counts: an Update may concern an entry that an
// earlier Add brings.
Outcome LedgerSpool::append(const QList<Change>& changes) const
{
    QByteArray lines;
    // The file object lives only as long as this `if`, so the file is closed again before
    // replaceFilePrivately() puts the new content in its place.
    if (QFile earlier(m_path); earlier.open(QIODevice::ReadOnly))
        lines = earlier.readAll();
    for (const Change& change : changes)
        lines += lineOf(change);
    return replaceFilePrivately(m_path, lines);
}

void LedgerSpool::remove() const
{
    QFile::remove(m_path);
}
