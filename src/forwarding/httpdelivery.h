#pragma once

#include <QByteArray>
#include <QHash>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <deque>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// Sends forwarding requests without waiting for their answers and prints each outcome as one
// line on standard output. The HTTP client works on at most six requests per host at a time
// and lets the others wait with their timeout already running, which would cancel them unsent
// behind a slow service; so requests wait here instead, in arrival order, and their timeout
// starts only when they are handed to the client.
class HttpDelivery : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(60);
    static constexpr int maxInFlightPerHost = 6;

    explicit HttpDelivery(QObject* parent = nullptr);
    ~HttpDelivery() override;

    // GET with HTTP Basic authentication of user:password and "Content-Type: application/json".
    void sendAuthenticated(const QUrl& url, const QString& user, const QString& password);
    // POST with an empty body and no header field of ours.
    void sendPlain(const QUrl& url);

    // How long a request may go without transferring anything once it is under way.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

Q_SIGNALS:
    // A request's outcome line has been printed.
    void requestFinished();

private:
    struct Pending
    {
        QNetworkRequest request;
        QByteArray verb;
        bool authenticated;
    };
    struct HostQueue
    {
        int inFlight = 0;
        std::deque<Pending> waiting;
    };

    void enqueue(Pending pending);
    void startNext(const QString& hostKey);
    void finished(QNetworkReply* reply, bool authenticated, const QString& hostKey);
    void reportFailure(bool authenticated, const QString& description);

    QNetworkAccessManager* m_manager;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    QHash<QString, HostQueue> m_hosts;
    QSet<QNetworkReply*> m_inFlight;
};
