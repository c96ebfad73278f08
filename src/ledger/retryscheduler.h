// SPDX-License-Identifier: MIT
#pragma once

#include "ledger/deliveryentry.h"
#include "ledger/deliveryrequest.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

class DeliveryLedger;

// What a delivery taken back from the ledger is sent with, since the ledger keeps neither the
// password nor the Authorization value: what is configured at that moment.
struct CurrentCredentials
{
    QString user;
    QString password;
    // The URL template in use: a password in its URL goes along to a URL of the same service
    // and user. A call no request was built for when it came is built from it.
    QString urlTemplate;
    // For a call no request was built for when it came: the request kind in use, and what the
    // user calls the template's source.
    bool authenticated = false;
    QString urlSource = {};
};

// Tries calls again whose delivery failed for a reason that may pass (no answer, a timeout, or
// an answer that says "not now": 408, 425, 429 or 5xx), after 2 s, 5 s, 15 s, 30 s, 60 s and
// then every 60 s, until one is delivered or `retryFor` has passed since the call; then it is
// given up. Off (`retryFor` 0) it changes nothing: every request is one attempt.
//
// A retry waits in the ledger, its `retry_at` saying when it is due, so that it outlives the
// relay: whatever waits at the end, or is cut short by it, is taken up at the next start, as
// are calls that a run which did not end normally left, while they are within their time. When
// due, and while there is room, retries are taken back and handed to `sendAgain`, each as one
// more attempt with its own deadline.
class RetryScheduler : public QObject
{
    Q_OBJECT

public:
    // The wall clock that retries are due by (UTC).
    using Clock = std::function<QDateTime()>;

    static constexpr std::array<std::chrono::seconds, 5> waits = {
        std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(15),
        std::chrono::seconds(30), std::chrono::seconds(60)};
    // Retries taken back from the ledger at once, at most.
    static constexpr int takenAtOnce = 100;

    // `room` says how many more requests may be handed to `sendAgain` now.
    RetryScheduler(DeliveryLedger* ledger, std::function<void(DeliveryRequest)> sendAgain,
                   std::function<qsizetype()> room, QObject* parent = nullptr);

    // 0 turns retries off.
    void setRetryFor(std::chrono::minutes retryFor);
    std::chrono::minutes retryFor() const { return m_retryFor; }
    bool isOn() const { return m_ledger && m_retryFor.count() > 0; }
    void setCredentials(std::function<CurrentCredentials()> credentials);
    // A test that drives the clock calls sendDue() after moving it.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock(); }

    // The wait after the `failures`th failed attempt in a row (1 after the first).
    static std::chrono::seconds waitAfter(int failures);
    // An answer that says "not now": the same request may succeed later.
    static bool isTransientStatus(int status);

    // An attempt of `request` ended with `outcome` (its attempts counted); `transient` when what
    // went wrong may pass, which for an answer its status says. Returns what the ledger is to
    // hold: the retry it waits for, the end of its retries, or `outcome` itself. A retry and the
    // end of retries print one line each.
    DeliveryOutcome afterAttempt(const DeliveryRequest& request, DeliveryOutcome outcome,
                                 bool transient);
    // The same for `count` calls made at `created` that timed out before they were sent.
    DeliveryOutcome afterUnsent(qint64 count, const QDateTime& created, DeliveryOutcome outcome);
    // At the end, for `count` calls made at `created` not sent or not answered: with retries on,
    // a call still within its time waits in the ledger for the next start.
    DeliveryOutcome atTheEnd(qint64 count, const QDateTime& created, bool retried,
                             DeliveryOutcome outcome);

    // A delivery of the ledger, to send again: its URL and kind with the credentials of now.
    // A call no request was built for when it came gets the kind and the URL template of now,
    // which its URL is to be built from before it is sent.
    DeliveryRequest requestFor(const DeliveryEntry& entry) const;

    // At start, once the ledger is open and the configuration loaded: with retries on,
    // interrupted calls within their time become retries and those due are sent; with retries
    // off, the retries that wait are given up.
    void pickUp();
    // Takes back the retries that are due while there is room; runs by itself when the next is
    // due.
    void sendDue();
    // The end is near: nothing more is taken back.
    void stop();
    // The end, once the ledger has ended: one line says how many calls wait for the next start
    // because of it, or that the ledger could not keep them all.
    void finish(bool ledgerKeptEverything = true);

    // The value of retry_for_minutes: a whole number of minutes, 0 when absent or empty;
    // nothing when it is no such number.
    static std::optional<std::chrono::minutes> retryForFrom(const QString& text);

private:
    bool withinTime(const QDateTime& created, const QDateTime& at) const;
    DeliveryOutcome schedule(qint64 count, const QDateTime& created, int failures,
                             DeliveryOutcome outcome, const QString& what);
    void retriesTaken(const DeliveryEntries& entries, const QDateTime& next);
    // Wakes up at `due`, unless it wakes up before.
    void wakeAt(const QDateTime& due);

    DeliveryLedger* const m_ledger;
    std::function<void(DeliveryRequest)> m_sendAgain;
    std::function<qsizetype()> m_room;
    std::function<CurrentCredentials()> m_credentials;
    Clock m_clock;
    std::chrono::minutes m_retryFor{0};
    QTimer m_timer;
    // When the timer is set to wake up; invalid while it is not.
    QDateTime m_wakeAt;
    bool m_taking = false;
    bool m_finished = false;
    // Calls kept for the next start by the end.
    qint64 m_keptForNextStart = 0;
};
