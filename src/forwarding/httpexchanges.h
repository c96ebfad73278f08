// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <vector>

class HttpExchange;
class PlainHttpConnections;
class QNetworkRequest;
class QtHttpClients;

// Sends each forwarding request over the client that suits its URL. Plain http goes over a
// kept-alive connection of our own on this thread: Qt's client reads an answer's head one byte
// per system call and wakes a thread of its own for every request, several times the work of
// the request itself. https, and a URL with credentials in it, go through Qt's client.
class HttpExchanges : public QObject
{
    Q_OBJECT

public:
    explicit HttpExchanges(QObject* parent = nullptr);

    // An exchange of `request` with `verb` and an empty body, sent when started; it is handed
    // back through release() once it has ended. `key` is the hostKey of the request's URL.
    HttpExchange* exchange(const QNetworkRequest& request, const QByteArray& verb,
                           const QString& key);
    // Done with an exchange that has ended: it is deleted a little later, together with others.
    // At once could be from under its own call to its observer, and each on a turn of the event
    // loop of its own would wake the loop once more for every request.
    void release(HttpExchange* exchange);

private:
    PlainHttpConnections* m_plain;
    QtHttpClients* m_qt;
    std::vector<HttpExchange*> m_released;
    QTimer m_deleteReleased;
};
