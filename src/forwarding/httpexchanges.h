// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>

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

    // An exchange of `request` with `verb` and an empty body, owned by the caller; it is sent
    // when started.
    HttpExchange* exchange(const QNetworkRequest& request, const QByteArray& verb);

private:
    PlainHttpConnections* m_plain;
    QtHttpClients* m_qt;
};
