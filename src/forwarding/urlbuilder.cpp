// SPDX-License-Identifier: MIT
#include "forwarding/urlbuilder.h"

#include "window/forwardingfields.h"

QString buildUrlTemplate(const QString& server, const QStringList& parameterNames)
{
    Q_ASSERT(parameterNames.size() == qsizetype(forwardingFields.size()));
    QString url = server + u'?';
    for (size_t i = 0; i < forwardingFields.size(); ++i) {
        const QString& name = parameterNames.at(qsizetype(i));
        if (!name.isEmpty())
            url += name + u'=' + forwardingFields[i].token.toString() + u'&';
    }
    // The "&" after the last parameter, or the "?" when there is none.
    url.chop(1);
    return url;
}
