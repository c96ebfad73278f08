// SPDX-License-Identifier: MIT
#include "forwarding/httpexchanges.h"

#include "forwarding/plainhttpconnections.h"
#include "forwarding/plainhttpexchange.h"
#include "forwarding/qthttpexchange.h"

#include <QNetworkRequest>

#include <utility>

using namespace Qt::StringLiterals;

// Routes each request to one of two clients by its URL, and gathers ended exchanges so that one
// timer deletes them in batches.
HttpExchanges::HttpExchanges(QObject* parent)
    : QObject(parent), m_plain(new PlainHttpConnections(this)), m_qt(new QtHttpClients(this))
{
    m_deleteReleased.setSingleShot(true);
    m_deleteReleased.setInterval(std::chrono::seconds(1));
    m_deleteReleased.setTimerType(Qt::CoarseTimer);
    // The list is emptied before the deletes run, so a release made during them would start a new
    // batch.
    connect(&m_deleteReleased, &QTimer::timeout, this,
            [this] { qDeleteAll(std::exchange(m_released, {})); });
}

HttpExchange* HttpExchanges::exchange(const QNetworkRequest& request, const QByteArray& verb,
                                      const QString& key)
{
    const QUrl& url = request.url();
    if (url.scheme() == u"http"_s && url.userInfo().isEmpty() && !url.host().isEmpty())
        return new PlainHttpExchange(*m_plain, request, verb, key, this);
    return m_qt->send(request, verb, key);
}

void HttpExchanges::release(HttpExchange* exchange)
{
    exchange->setObserver(nullptr);
    m_released.push_back(exchange);
    // Later releases do not push the deadline back, so steady traffic cannot hold up deletion: one
    // released 0.9 s after the first waits about 0.1 s.
    if (!m_deleteReleased.isActive())
        m_deleteReleased.start();
}
