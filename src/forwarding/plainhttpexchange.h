// SPDX-License-Identifier: MIT
#pragma once

#include "forwarding/httpanswerparser.h"
#include "forwarding/httpexchange.h"
#include "forwarding/plainhttpconnections.h"

#include <QAbstractSocket>
#include <QPointer>

class QNetworkRequest;
class QTcpSocket;

// An exchange of plain http over a connection of PlainHttpConnections, on the thread that made
// it: the request is written whole as soon as the connection is open, and the answer is read in
// the pieces it arrives in. The connection goes back for the next request only after a complete
// answer that allows it; after anything else it is closed.
class PlainHttpExchange : public HttpExchange, private PlainHttpConnections::Borrower
{
    Q_OBJECT

public:
    // Sends nothing before start(). `key` is the hostKey of the request's URL.
    PlainHttpExchange(PlainHttpConnections& connections, const QNetworkRequest& request,
                      const QByteArray& verb, const QString& key, QObject* parent = nullptr);
    // A connection still lent to it is closed.
    ~PlainHttpExchange() override;

    void start() override;
    QByteArray read(qint64 maxBytes) override;
    void abort() override;
    QByteArray header(const QByteArray& name) const override;

    // The bytes of `request` with `verb` and an empty body, as they go on the wire.
    static QByteArray requestBytes(const QNetworkRequest& request, const QByteArray& verb);

private:
    void connectionOpened() override { sendRequest(); }
    void bytesArrived() override { readAnswer(); }
    void connectionEnded(QAbstractSocket::SocketError error) override;

    void sendRequest();
    void readAnswer();
    // Gives the connection back when it can carry another request, or closes it.
    void release(bool reusable);

    QPointer<PlainHttpConnections> m_connections;
    QString m_key;
    QString m_host;
    quint16 m_port;
    QByteArray m_request;
    // Owned by the connections, and gone with them.
    QPointer<QTcpSocket> m_socket;
    bool m_sent = false;
    HttpAnswerParser m_answer;
    QByteArray m_body;
};
