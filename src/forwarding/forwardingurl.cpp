// SPDX-License-Identifier: MIT
#include "forwarding/forwardingurl.h"

#include "window/forwardingfields.h"

#include <QByteArray>
#include <QList>

namespace {

// Characters of the URL query set besides the letters, digits and "-._~", which
// QByteArray::toPercentEncoding never encodes.
const QByteArray querySetMarks = QByteArrayLiteral("!$&'()*+,;=:@/?");
// Inside a substituted value "&", "=", "+" and ";" are encoded as well, so that a value such
// as "Smith & Sons" stays one value instead of splitting the query.
const QByteArray valueMarks = QByteArrayLiteral("!$'()*,:@/?");

// The query under substitution: its text, and for every UTF-16 unit whether it came from a
// substituted value rather than from the template.
struct MarkedText
{
    QString text;
    QList<bool> fromValue;
};

// Replaces every occurrence of `variable`, scanning left to right without rescanning inserted
// text; the inserted characters count as value characters.
void substitute(MarkedText& query, QStringView variable, const QString& value)
{
    // Most templates use a few of the variables: the others leave the query as it is.
    qsizetype found = query.text.indexOf(variable, 0, Qt::CaseSensitive);
    if (found < 0)
        return;
    MarkedText result;
    qsizetype from = 0;
    for (;; found = query.text.indexOf(variable, from, Qt::CaseSensitive)) {
        const qsizetype end = found < 0 ? query.text.size() : found;
        result.text += QStringView(query.text).sliced(from, end - from);
        result.fromValue += query.fromValue.sliced(from, end - from);
        if (found < 0)
            break;
        result.text += value;
        result.fromValue.insert(result.fromValue.size(), value.size(), true);
        from = found + variable.size();
    }
    query = std::move(result);
}

// Percent-encodes each run of template characters and of value characters with its own set.
QByteArray encode(const MarkedText& marked)
{
    QByteArray encoded;
    qsizetype runStart = 0;
    for (qsizetype i = 1; i <= marked.text.size(); ++i) {
        if (i < marked.text.size() && marked.fromValue[i] == marked.fromValue[runStart])
            continue;
        const QString run = marked.text.sliced(runStart, i - runStart);
        encoded +=
            run.toUtf8().toPercentEncoding(marked.fromValue[runStart] ? valueMarks : querySetMarks);
        runStart = i;
    }
    return encoded;
}

} // namespace

QString TemplateProblem::describe(const QString& name) const
{
    switch (kind) {
    case Kind::Empty:
        return QStringLiteral("the %1 is empty").arg(name);
    case Kind::NoQuery:
        return QStringLiteral("the %1 has no \"?\" before the values to fill in").arg(name);
    case Kind::UnusableUrl:
        return QStringLiteral("the %1 cannot be used: %2").arg(name, why);
    }
    return {};
}

QString unusableUrlReason(const QUrl& url)
{
    if (!url.isValid())
        return QStringLiteral("The URL is not valid: %1").arg(url.errorString());
    // Only web services are forwarded to; other schemes (local files among them) are refused
    // like an unreachable service.
    if (url.scheme() != u"http" && url.scheme() != u"https")
        return QStringLiteral("Unsupported URL scheme \"%1\".").arg(url.scheme());
    if (url.host().isEmpty())
        return QStringLiteral("The URL names no host.");
    return {};
}

std::optional<TemplateProblem> queryProblem(const QString& urlTemplate)
{
    if (urlTemplate.isEmpty())
        return TemplateProblem{TemplateProblem::Kind::Empty};
    if (!urlTemplate.contains(u'?'))
        return TemplateProblem{TemplateProblem::Kind::NoQuery};
    return std::nullopt;
}

std::optional<TemplateProblem> templateProblem(const QString& urlTemplate)
{
    if (std::optional<TemplateProblem> problem = queryProblem(urlTemplate))
        return problem;
    // The values of a call are encoded whole, so they never make a URL unusable: the template
    // alone decides.
    const QString why = unusableUrlReason(*forwardingUrl(urlTemplate, {}, false));
    if (!why.isEmpty())
        return TemplateProblem{TemplateProblem::Kind::UnusableUrl, why};
    return std::nullopt;
}

std::optional<QUrl> forwardingUrl(const QString& urlTemplate, const ForwardedCall& call,
                                  bool ignoreChannelExceeds)
{
    if (queryProblem(urlTemplate))
        return std::nullopt;
    if (ignoreChannelExceeds && call.phone.contains(QStringLiteral("xx")))
        return std::nullopt;

    const QStringList pieces = urlTemplate.split(u'?');
    const QString& base = pieces[0];
    MarkedText query{pieces[1], QList<bool>(pieces[1].size(), false)};
    for (const ForwardingField& field : forwardingFields)
        substitute(query, field.token, call.*field.value);

    MarkedText whole{base + u'?' + query.text,
                     QList<bool>(base.size() + 1, false) + query.fromValue};
    // A URL that the parser rejects is returned as it is: sending it fails with the failure
    // line of its request kind.
    return QUrl(QString::fromLatin1(encode(whole)), QUrl::StrictMode);
}
