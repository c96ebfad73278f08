#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// Sends forwarding requests without waiting for their answers and prints each outcome as one
// line on standard output. A slow or hung service never holds back a later request: requests
// go out at once, over as many client objects as it takes (one client object opens at most six
// connections to a host and lets further requests wait with their timeout already running).
// Only past maxInFlight requests under way do further ones wait here, in arrival order, and
// their timeout starts when they are handed to a client.
class HttpDelivery : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(60);
    // Far more than a shop's lines produce within a timeout, and far fewer than the file
    // descriptors a process has.
    static constexpr int maxInFlight = 64;
    static constexpr int maxRedirects = 5;

    explicit HttpDelivery(QObject* parent = nullptr);
    // Requests still under way are dropped without a line; finish() gives them their lines.
    ~HttpDelivery() override;

    // GET with HTTP Basic authentication of user:password and "Content-Type: application/json".
    void sendAuthenticated(const QUrl& url, const QString& user, const QString& password);
    // POST with an empty body and no header field of ours.
    void sendPlain(const QUrl& url);

    // How long a request may go without transferring anything once it is under way.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Requests whose outcome has not been printed yet.
    qsizetype pendingCount() const;
    // Handles events until every request has its outcome or `grace` has passed; every request
    // still without one is then given up with one line. Returns how many were given up.
    int finish(std::chrono::milliseconds grace);

Q_SIGNALS:
    // A request's outcome line has been printed.
    void requestFinished();
    // The outcome of a request: answered with this status after so many milliseconds since it
    // was sent, or not, for the reason in `failure`.
    void delivered(bool answered, int httpStatus, qint64 milliseconds, const QString& failure);

private:
    struct Pending
    {
        QNetworkRequest request;
        QByteArray verb;
        bool authenticated;
        // When it was first sent, on m_clock.
        qint64 sentAt = -1;
    };
    // One client object and how many of its requests are under way, per host.
    struct Client
    {
        QNetworkAccessManager* manager;
        QHash<QString, int> inFlight;
    };
    struct InFlight
    {
        Pending pending;
        // Redirects followed so far.
        int redirects;
        size_t client;
        QString hostKey;
        QByteArray body;
        // The answer grew too long and was not read to its end.
        bool cut = false;
    };

    void enqueue(Pending pending);
    void startWaiting();
    void start(Pending pending, int redirects);
    Client& clientFor(const QString& hostKey, size_t& index);
    void read(QNetworkReply* reply);
    void finished(QNetworkReply* reply);
    // When `reply` answers with a redirect: follows it, or says why not.
    enum class Redirect { None, Followed, Refused };
    Redirect followRedirect(QNetworkReply* reply, const InFlight& request, QString& refusal);
    // Prints the failure line of the request kind and reports the outcome.
    void reportFailure(bool authenticated, const QString& description, qint64 sentAt = -1);
    void reportLater(bool authenticated, const QString& description);

    std::chrono::milliseconds m_timeout = defaultTimeout;
    QElapsedTimer m_clock;
    std::vector<Client> m_clients;
    std::deque<Pending> m_waiting;
    QHash<QNetworkReply*, InFlight> m_inFlight;
    // Failures reported after the call that caused them has returned.
    int m_reportsDue = 0;
};
