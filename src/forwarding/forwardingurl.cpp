// SPDX-License-Identifier: MIT
#include "forwarding/forwardingurl.h"

#include "window/forwardingfields.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace {

// Bytes kept as they are: the letters, digits and "-._~", which are never encoded, and the
// marks of `extra`. Every other byte is percent-encoded.
constexpr std::array<bool, 256> keptBytes(std::string_view extra)
{
    std::array<bool, 256> kept{};
    for (int c = 0; c < 256; ++c)
        kept[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_' || c == '~';
    for (const char c : extra)
        kept[static_cast<unsigned char>(c)] = true;
    return kept;
}

// The rest of the URL query set stays as the template writes it.
constexpr std::array<bool, 256> templateKept = keptBytes("!$&'()*+,;=:@/?");
// Inside a substituted value "&", "=", "+" and ";" are encoded as well, so that a value such
// as "Smith & Sons" stays one value instead of splitting the query.
constexpr std::array<bool, 256> valueKept = keptBytes("!$'()*,:@/?");

// The query under substitution: its text, and for every UTF-16 unit whether it came from a
// substituted value (1) rather than from the template (0).
struct MarkedText
{
    QString text;
    QByteArray fromValue;
};

static_assert(std::ranges::all_of(forwardingFields, [](const ForwardingField& field) {
    return !field.token.isEmpty() && field.token.front() == u'%';
}));

// Where `variable` next occurs in `text` from `from` on; -1 where it does not. Every variable
// begins with "%", so only there can one begin.
qsizetype findVariable(QStringView text, QStringView variable, qsizetype from)
{
    for (qsizetype at = text.indexOf(u'%', from); at >= 0; at = text.indexOf(u'%', at + 1)) {
        if (text.sliced(at).startsWith(variable))
            return at;
    }
    return -1;
}

// Replaces every occurrence of `variable`, scanning left to right without rescanning inserted
// text; the inserted characters count as value characters.
void substitute(MarkedText& query, QStringView variable, const QString& value)
{
    // Most templates use a few of the variables: the others leave the query as it is.
    qsizetype found = findVariable(query.text, variable, 0);
    if (found < 0)
        return;
    MarkedText result;
    result.text.reserve(query.text.size() + value.size());
    result.fromValue.reserve(query.text.size() + value.size());
    qsizetype from = 0;
    for (;; found = findVariable(query.text, variable, from)) {
        const qsizetype end = found < 0 ? query.text.size() : found;
        result.text.append(QStringView(query.text).sliced(from, end - from));
        result.fromValue.append(QByteArrayView(query.fromValue).sliced(from, end - from));
        if (found < 0)
            break;
        result.text.append(value);
        result.fromValue.append(value.size(), 1);
        from = found + variable.size();
    }
    query = std::move(result);
}

// Percent-encoded text as it is written: at most three characters for each byte of UTF-8.
class EncodedText
{
public:
    explicit EncodedText(qsizetype utf16Units) : m_text(9 * utf16Units, Qt::Uninitialized) {}

    // Appends `run` in UTF-8, each byte that `kept` does not keep percent-encoded.
    void append(QStringView run, const std::array<bool, 256>& kept)
    {
        const bool ascii =
            std::all_of(run.begin(), run.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            for (const QChar c : run)
                appendByte(static_cast<unsigned char>(c.unicode()), kept);
            return;
        }
        for (const char byte : run.toUtf8())
            appendByte(static_cast<unsigned char>(byte), kept);
    }

    QString take()
    {
        m_text.truncate(m_size);
        return std::exchange(m_text, {});
    }

private:
    void appendByte(unsigned char byte, const std::array<bool, 256>& kept)
    {
        static constexpr char16_t hex[] = u"0123456789ABCDEF";
        QChar* out = m_text.data() + m_size;
        if (kept[byte]) {
            out[0] = QChar(char16_t(byte));
            m_size += 1;
            return;
        }
        out[0] = u'%';
        out[1] = hex[byte >> 4];
        out[2] = hex[byte & 0xF];
        m_size += 3;
    }

    QString m_text;
    qsizetype m_size = 0;
};

// Percent-encodes each run of template characters and of value characters with its own set,
// each run converted to UTF-8 on its own.
void appendEncoded(EncodedText& encoded, const MarkedText& marked)
{
    qsizetype runStart = 0;
    for (qsizetype i = 1; i <= marked.text.size(); ++i) {
        if (i < marked.text.size() && marked.fromValue[i] == marked.fromValue[runStart])
            continue;
        encoded.append(QStringView(marked.text).sliced(runStart, i - runStart),
                       marked.fromValue[runStart] ? valueKept : templateKept);
        runStart = i;
    }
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
    if (!url.isValid()) {
        // The parser's message goes on with the URL it read ("; source was …", then its parts),
        // which holds the call's values and any credentials: only the fault is told.
        const QString fault = url.errorString().section(QStringLiteral("; source was"), 0, 0);
        return QStringLiteral("The URL is not valid: %1").arg(fault);
    }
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

bool refusedByChoice(const ForwardedCall& call, bool ignoreChannelExceeds)
{
    return ignoreChannelExceeds && call.phone.contains(QStringLiteral("xx"));
}

std::optional<QUrl> forwardingUrl(const QString& urlTemplate, const ForwardedCall& call,
                                  bool ignoreChannelExceeds)
{
    if (queryProblem(urlTemplate) || refusedByChoice(call, ignoreChannelExceeds))
        return std::nullopt;

    // The base ends at the first "?", the query at the next one if any.
    const qsizetype queryStart = urlTemplate.indexOf(u'?') + 1;
    qsizetype queryEnd = urlTemplate.indexOf(u'?', queryStart);
    if (queryEnd < 0)
        queryEnd = urlTemplate.size();
    const qsizetype queryLength = queryEnd - queryStart;
    MarkedText query{urlTemplate.sliced(queryStart, queryLength), QByteArray(queryLength, 0)};
    for (const ForwardingField& field : forwardingFields)
        substitute(query, field.token, call.*field.value);

    EncodedText encoded(queryStart + query.text.size());
    encoded.append(QStringView(urlTemplate).first(queryStart), templateKept);
    appendEncoded(encoded, query);
    return QUrl(encoded.take(), QUrl::StrictMode);
}
