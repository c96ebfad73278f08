// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// A request as the client sends it, always with an empty body: its method, its URL and the
// header fields of ours, in order. The client adds Host and the fields it always sends.
struct HttpRequest
{
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> fields;
};
