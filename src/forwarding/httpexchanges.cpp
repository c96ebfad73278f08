// SPDX-License-Identifier: MIT
#include "forwarding/httpexchanges.h"

#include "forwarding/plainhttpconnections.h"
#include "forwarding/plainhttpexchange.h"
#include "forwarding/qthttpexchange.h"

#include <QNetworkRequest>

using namespace Qt::StringLiterals;

HttpExchanges::HttpExchanges(QObject* parent)
    : QObject(parent), m_plain(new PlainHttpConnections(this)), m_qt(new QtHttpClients(this))
{
}

HttpExchange* HttpExchanges::exchange(const QNetworkRequest& request, const QByteArray& verb)
{
    const QUrl& url = request.url();
    if (url.scheme() == u"http"_s && url.userInfo().isEmpty() && !url.host().isEmpty())
        return new PlainHttpExchange(*m_plain, request, verb, this);
    return m_qt->send(request, verb);
}
