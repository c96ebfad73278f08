// SPDX-License-Identifier: MIT
#pragma once

#include "common/forwardedcall.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What became of a delivery so far.
enum class DeliveryState {
    // Handed to delivery, no outcome yet.
    Pending,
    // The service answered (whatever its status).
    Delivered,
    // No answer: the request could not be sent, failed or ran out of time.
    Failed,
    // Not sent, or sent without an answer, when the relay ended.
    GivenUp,
    // Left pending by a run of the relay that did not end normally.
    Interrupted,
    // No request could be built from the URL template in use when the call came (it was
    // empty, or had no "?"): nothing was sent. A resend builds it from the template in use
    // then.
    NotForwarded,
};

// How a delivery is sent.
enum class DeliveryKind {
    AuthenticatedGet,
    PlainPost,
};

// The names the ledger file uses: "pending", "delivered", "failed", "given-up", "interrupted",
// "not-forwarded"; "get-auth", "post".
QString deliveryStateName(DeliveryState state);
std::optional<DeliveryState> deliveryStateNamed(const QString& name);
QString deliveryKindName(DeliveryKind kind);
std::optional<DeliveryKind> deliveryKindNamed(const QString& name);

// A time as the ledger keeps it: UTC, ISO 8601 with milliseconds ("2024-06-18T10:30:00.000Z"),
// so that texts sort as times do.
QString ledgerTime(const QDateTime& time);
QDateTime ledgerTimeFrom(const QString& text);

// The outcome of a delivery: what changes in its entry as it goes.
struct DeliveryOutcome
{
    // How many times the request was sent.
    int attempts = 0;
    DeliveryState state = DeliveryState::Pending;
    // The HTTP status of the last answer, if there was one.
    std::optional<int> lastStatus;
    // Why the last attempt failed; empty when it did not.
    QString lastError;
    // For a delivery that waits only in the ledger to be tried again: when it is due. Invalid
    // otherwise (also while a retry waits in memory).
    QDateTime retryAt{};

    friend bool operator==(const DeliveryOutcome&, const DeliveryOutcome&) = default;
};

// One entry of the ledger: a forwarded call or a test send and what became of it.
struct DeliveryEntry
{
    // Given by the ledger file; 0 until the entry is written.
    qint64 id = 0;
    // A random UUID that names the delivery for as long as it is kept.
    QString key;
    QDateTime created;
    // The record's text as received; empty for a test send.
    QString record;
    // The URL as sent, without a password; empty while no request was built for the call.
    QString url;
    DeliveryKind kind = DeliveryKind::PlainPost;
    DeliveryOutcome outcome;
    QDateTime updated;
    // For a request that waits in the ledger instead of in memory: its place in the line of
    // such requests of the running relay.
    std::optional<qint64> parked;
    // For a call no request was built for: its values, which a resend builds the URL from.
    std::optional<ForwardedCall> call = {};

    // A run stopped before the answer: unless it knew the request was not sent yet, the
    // service may have the call already.
    bool mayHaveReachedTheService() const;
};

// What an entry that a run left pending says as its last error, once marked interrupted: its
// request may have gone out (it went, or it waited in memory), or it surely did not (it was
// parked in the ledger).
extern const QString stoppedAfterSending;
extern const QString stoppedBeforeSending;

// What the lines about a delivery call a call known only by the record it came in, as the
// ledger keeps it ("Record \"…\"", or "Test send" for a test send).
QString recordName(const QString& record);

// Which entries to read: the oldest first, unless `newestFirst`.
struct DeliveryQuery
{
    // Entries in this state only; any state when empty.
    std::optional<DeliveryState> state;
    // Entries created before this time only; any age when invalid.
    QDateTime createdBefore;
    int limit = 100;
    // Only calls that were not delivered: failed, given up, interrupted or not forwarded (test
    // sends left out).
    bool notDelivered = false;
    // Entries created at this time or later only; any age when invalid.
    QDateTime createdSince{};
    // Entries after this one (by id) only.
    qint64 afterId = 0;
    bool newestFirst = false;
};

using DeliveryEntries = QList<DeliveryEntry>;
