// SPDX-License-Identifier: MIT
#include "forwarding/qthttpexchange.h"

#include "forwarding/onetimebody.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// A client object opens at most this many connections to one host; more requests would wait
// inside it.
constexpr int connectionsPerClient = 6;

// The client reports an HTTP error status as an error of its own; such a reply still carries
// a complete answer.
bool isStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

} // namespace

QtHttpExchange::QtHttpExchange(QNetworkReply* reply, QObject* parent)
    : HttpExchange(parent), m_reply(reply)
{
    connect(reply, &QNetworkReply::requestSent, this, [this] { tellRequestSent(); });
    connect(reply, &QNetworkReply::readyRead, this, [this] { tellReadyRead(); });
    connect(reply, &QNetworkReply::finished, this, &QtHttpExchange::replyFinished);
}

QtHttpExchange::~QtHttpExchange()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
    }
}

QByteArray QtHttpExchange::read(qint64 maxBytes)
{
    return m_reply ? m_reply->read(maxBytes) : QByteArray();
}

void QtHttpExchange::abort()
{
    if (m_reply && isRunning())
        m_reply->abort(); // finishes before it returns
}

QByteArray QtHttpExchange::header(const QByteArray& name) const
{
    return m_reply ? m_reply->rawHeader(name) : QByteArray();
}

void QtHttpExchange::replyFinished()
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        setStatus(status.toInt());
    const QNetworkReply::NetworkError error = m_reply->error();
    if (status.isValid() &&
        (error == QNetworkReply::NoError || (status.toInt() >= 400 && isStatusError(error))))
        endWith(Ending::Answered);
    else if (error == QNetworkReply::OperationCanceledError)
        endWith(Ending::Aborted);
    else if (error == QNetworkReply::ContentReSendError)
        // The client would have sent it again (see OneTimeBody).
        endWith(Ending::BrokenBeforeAnswer);
    else
        endWith(Ending::Failed, m_reply->errorString());
}

HttpExchange* QtHttpClients::send(const QNetworkRequest& request, const QByteArray& verb,
                                  const QString& key)
{
    size_t index = 0;
    while (index < m_clients.size() && m_clients[index].inFlight.value(key) >= connectionsPerClient)
        ++index;
    if (index == m_clients.size())
        m_clients.push_back({new QNetworkAccessManager(this), {}});
    // Sent with a body the client cannot rewind; the length is the one it gives an empty body.
    // A custom verb: its post() would add a Content-Type.
    QNetworkRequest sent = request;
    sent.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    sent.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    // Redirects are followed by the delivery, so each one is checked and counted.
    sent.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::ManualRedirectPolicy);
    auto* body = new OneTimeBody;
    QNetworkReply* reply = m_clients[index].manager->sendCustomRequest(sent, verb, body);
    body->setParent(reply);
    ++m_clients[index].inFlight[key];
    connect(reply, &QNetworkReply::finished, this,
            [this, index, key] { --m_clients[index].inFlight[key]; });
    return new QtHttpExchange(reply, this);
}
