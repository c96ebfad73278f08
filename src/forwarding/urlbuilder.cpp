#include "forwarding/urlbuilder.h"

#include "forwarding/forwardingvariables.h"

QString buildUrlTemplate(const QString& server, const QStringList& parameterNames)
{
    Q_ASSERT(parameterNames.size() == qsizetype(forwardingVariables.size()));
    QString url = server + u'?';
    for (size_t i = 0; i < forwardingVariables.size(); ++i) {
        const QString& name = parameterNames.at(qsizetype(i));
        if (!name.isEmpty())
            url += name + u'=' + forwardingVariables[i] + u'&';
    }
    // The "&" after the last parameter, or the "?" when there is none.
    url.chop(1);
    return url;
}
