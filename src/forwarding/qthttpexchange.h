// SPDX-License-Identifier: MIT
#pragma once

#include "forwarding/httpexchange.h"

#include <QHash>
#include <QPointer>

#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// An exchange carried by Qt's HTTP client: for https, and for what the plain connections do
// not take (see HttpExchanges).
class QtHttpExchange : public HttpExchange
{
    Q_OBJECT

public:
    // Takes over `reply`.
    explicit QtHttpExchange(QNetworkReply* reply, QObject* parent = nullptr);
    ~QtHttpExchange() override;

    QByteArray read(qint64 maxBytes) override;
    void abort() override;
    QByteArray header(const QByteArray& name) const override;

private:
    void replyFinished();

    QPointer<QNetworkReply> m_reply;
};

// Qt's client objects. One opens at most six connections to a host and lets further requests
// wait inside it, so requests go out over as many as it takes for none to wait there.
//
// Each request goes out once: the client would send it again on its own when the connection
// breaks before the answer's status line is complete, which OneTimeBody prevents.
class QtHttpClients : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Sends `request` with `verb` and an empty body; `key` is the hostKey of its URL.
    HttpExchange* send(const QNetworkRequest& request, const QByteArray& verb, const QString& key);

private:
    struct Client
    {
        QNetworkAccessManager* manager;
        // Requests under way, per host.
        QHash<QString, int> inFlight;
    };

    std::vector<Client> m_clients;
};
