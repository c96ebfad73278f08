// SPDX-License-Identifier: MIT
#pragma once

#include "common/forwardedcall.h"
#include "ledger/deliveryentry.h"
#include "ledger/deliveryrequest.h"
#include "forwarding/requestlines.h"
#include "http/httpexchange.h"
#include "http/httprequest.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

class DeliveryLedger;
class HttpClient;
class RetryScheduler;
class RowLines;

// Sends forwarding requests without waiting for their answers and prints each outcome on
// standard output: the answer, or the failure line of its kind (that of the plain request is
// followed by one line that names the call and the reason). A slow or hung service never holds back
// a later request: requests go out at once, each over a connection of its own (see
// HttpClient). Only past maxInFlightPerHost requests under way to their host, or maxInFlight in
// all, do further ones wait here, in one line per host in the order they were handed over (see
// RequestLines).
//
// Every request ends at the latest when its deadline has passed since it was handed over,
// whether it still waits, waits for an answer or receives one that never ends; it then prints
// its failure line.
//
// With a ledger, every request has an entry there that follows it to its outcome, and at most
// maxWaitingInMemory requests of a host wait in memory: later ones are parked, waiting only in
// the ledger, and are taken back in order as room comes free.
//
// Each request goes out once; only when a kept-alive connection closed before any byte of the
// answer does it go once more, on a fresh connection. The entry's attempts count every time the
// request went out.
class HttpDelivery : public QObject, private HttpExchange::Observer
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultDeadline = std::chrono::seconds(60);
    // Far more than a shop's lines produce within a deadline, and far fewer than the file
    // descriptors a process has.
    static constexpr int maxInFlight = RequestLines::maxInFlight;
    static constexpr int maxInFlightPerHost = RequestLines::maxInFlightPerHost;
    static constexpr int maxWaitingInMemory = RequestLines::maxWaitingInMemory;
    static constexpr int maxRedirects = 5;

    // Milliseconds on a steady clock.
    using Clock = std::function<std::chrono::milliseconds()>;

    explicit HttpDelivery(DeliveryLedger* ledger = nullptr, QObject* parent = nullptr);
    // Requests still under way are dropped without a line; finish() gives them their lines.
    ~HttpDelivery() override;

    // GET with HTTP Basic authentication of user:password and "Content-Type: application/json".
    // `call` is the call it forwards, whose record the ledger keeps and whose line, number and
    // time a failure names; an empty record marks a test send. Returns the key of its entry in
    // the ledger, under which recorded() tells its outcome; empty without a ledger.
    QString sendAuthenticated(const QUrl& url, const QString& user, const QString& password,
                              const ForwardedCall& call = {});
    // POST with an empty body and no header field of ours.
    QString sendPlain(const QUrl& url, const ForwardedCall& call = {});
    // A call no request could be built for, for `reason`: with a ledger it gets an entry
    // that counts as not delivered and keeps its values, so that a resend can build its request
    // once the URL template in use gives one. Returns the entry's key; empty without a ledger.
    QString notForwarded(const ForwardedCall& call, bool authenticated, const QString& reason);

    // How long a request may take from being handed over to its end.
    void setDeadline(std::chrono::milliseconds deadline);
    // The clock the deadlines run on (a steady one by default). A test that drives a clock of
    // its own calls endOverdue() after moving it.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Ends every request whose deadline has passed; runs by itself when the next one passes.
    void endOverdue();

    // With retries, requests carry their Idempotency-Key and what may pass is tried again.
    void setRetries(RetryScheduler* retries) { m_retries = retries; }
    // Sends a delivery of the ledger once more, as one more attempt. One whose URL was built
    // only now gives the ledger that URL.
    void sendAgain(DeliveryRequest request);
    // The lines of a call's request follow the line of the call's row in the call log: they
    // wait in `rowLines` until it is out. Without, they are printed as they come.
    void setRowLines(RowLines* rowLines) { m_rowLines = rowLines; }
    // A delivery of the ledger whose request still cannot be built, for `reason`: it stays not
    // forwarded, told by recorded() after the caller has returned.
    void stillNotForwarded(const DeliveryRequest& request, const QString& reason);

    // Requests whose outcome has not been printed yet.
    qsizetype pendingCount() const;
    qsizetype waitingInMemory() const { return m_lines.waitingInMemory(); }
    qsizetype parkedCount() const { return m_lines.parkedCount(); }
    // Handles events until every request has its outcome or `grace` has passed; every request
    // still without one is then given up with one line. Returns how many were given up.
    int finish(std::chrono::milliseconds grace);

Q_SIGNALS:
    // A request's outcome line has been printed.
    void requestFinished();
    // The outcome of a request: answered with this status after so many milliseconds since it
    // was sent, or not, for the reason in `failure`.
    void delivered(bool answered, int httpStatus, qint64 milliseconds, const QString& failure);
    // The outcome of an attempt, as the ledger holds it.
    void recorded(const QString& key, const DeliveryOutcome& outcome);

private:
    // A request handed over and not yet sent.
    using Request = DeliveryRequest;
    struct InFlight
    {
        Request request;
        // The line it came from: the host it was handed over for.
        QString line;
        // As sent: the URL changes with each redirect, and the method with some.
        HttpRequest sent;
        // Redirects followed so far.
        int redirects = 0;
        QByteArray body;
        // The answer grew too long and was not read to its end.
        bool cut = false;
        // When it was first sent.
        std::chrono::milliseconds sentAt{0};
        // How often this hop went out, and how often the client sent earlier hops again.
        int sends = 0;
        int repeats = 0;

        // The times this attempt went out, with the one the client repeated on a fresh
        // connection; one for a request that never got as far as the wire.
        int timesSent() const { return 1 + repeats + std::max(0, sends - 1); }
    };

    std::chrono::milliseconds now() const { return m_clock(); }
    QString handOver(Request request, const ForwardedCall& call);
    void takeParkedBack();
    void parkedTaken(qint64 first, qint64 last, const DeliveryEntries& entries);
    void startWaiting();
    void start(const QString& line, Request request);
    void send(InFlight request);
    // What its exchanges tell.
    void requestSent(HttpExchange* exchange) override;
    void readyRead(HttpExchange* exchange) override;
    void finished(HttpExchange* exchange) override;
    // When `exchange` answered with a redirect: follows it, or says why not.
    enum class Redirect { None, Followed, Refused };
    Redirect followRedirect(HttpExchange* exchange, const InFlight& request, QString& refusal);
    // The row in the call log of the call `request` forwards; 0 for none.
    static quint64 rowOf(const Request& request);
    // Prints the lines of a request's outcome, once the line of the call's `row` is out.
    void printOutcome(quint64 row, const QStringList& lines);
    // Prints the failure line of the request kind (after the plain one, the line that names the
    // call and the reason) and reports the outcome.
    void reportFailure(quint64 row, bool authenticated, const QString& call,
                       const QString& description,
                       std::optional<std::chrono::milliseconds> sentAt = std::nullopt);
    void reportLater(const Request& request, const QString& description);
    // Ends a request that waited past its deadline and was never sent, with its lines.
    void endUnsent(const Request& request);
    // Ends parked requests that were never sent, each with its lines.
    void endParked(const ParkedRun& run, const QString& description);
    void record(const QString& key, const DeliveryOutcome& outcome);
    // When a request handed over at `handedOverAt` on this clock was made, on the wall clock.
    QDateTime callTime(std::chrono::milliseconds handedOverAt) const;
    void armDeadline();

    DeliveryLedger* const m_ledger;
    RetryScheduler* m_retries = nullptr;
    RowLines* m_rowLines = nullptr;
    std::chrono::milliseconds m_deadline = defaultDeadline;
    QElapsedTimer m_elapsed;
    Clock m_clock;
    QTimer m_deadlineTimer;
    HttpClient* m_client;
    RequestLines m_lines;
    QHash<HttpExchange*, InFlight> m_inFlight;
    qint64 m_nextPlace = 1;
    // Failures reported after the call that caused them has returned.
    int m_reportsDue = 0;
};
