// SPDX-License-Identifier: MIT
#include "http/answerhead.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Checks the head of an answer line by line: take strips the line end, gives the first line to
// statusLine and later ones to field, which passes name and value to accept for storing. The first
// failure stays in m_error and refuses every later line. An empty line completes the head once the
// status is 200 or more.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isTokenCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

} // namespace

bool AnswerHead::take(QByteArrayView line)
{
    // Lines after a complete head, such as the trailer fields of a chunked body, are accepted but
    // not looked at.
    if (!m_error.isEmpty() || m_complete)
        return m_error.isEmpty();
    // Line ends count too, and a head of exactly maxBytes still passes.
    m_bytes += line.size();
    if (m_bytes > maxBytes)
        return fail(u"The answer's header is longer than %1 KiB."_s.arg(maxBytes / 1024));
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (!m_status)
        return statusLine(line);
    if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
        return fail(u"The answer has a malformed header field."_s);
    if (!line.isEmpty())
        return field(line);
    // The limit and the fields start afresh, so nothing of a 103 head leaks into the 200 that
    // follows. m_http10 needs no reset, as the next status line sets it.
    if (*m_status < 200) {
        // An interim answer: the real one follows.
        m_status.reset();
        m_headers.clear();
        m_chunked = false;
        m_bytes = 0;
        return true;
    }
    m_complete = true;
    return true;
}

bool AnswerHead::statusLine(QByteArrayView text)
{
    // "HTTP/1.1 200 OK": the version, three digits from 100, and a reason that may be empty.
    const bool valid =
        text.size() >= 12 && (text.startsWith("HTTP/1.1 ") || text.startsWith("HTTP/1.0 ")) &&
        std::all_of(text.begin() + 9, text.begin() + 12, isDigit) && text.at(9) != '0' &&
        (text.size() == 12 || text.at(12) == ' ') && !text.contains('\r') && !text.contains('\0');
    // "HTTP/1.1 200" passes without a reason, while "HTTP/1.1 2000" fails because a blank must
    // follow the third digit.
    if (!valid)
        return fail(u"The answer's status line is not valid HTTP."_s);
    const int status = text.sliced(9, 3).toInt();
    // Refused here, since take would otherwise pass over it as interim and wait for another head.
    if (status == 101)
        return fail(u"The service switched to another protocol."_s);
    m_status = status;
    m_http10 = text.startsWith("HTTP/1.0");
    return true;
}

bool AnswerHead::field(QByteArrayView text)
{
    if (text.front() == ' ' || text.front() == '\t') {
        // Folded onto the next line: the value goes on, and is checked again whole.
        if (m_headers.isEmpty())
            return fail(u"The answer has a malformed header field."_s);
        // Taken out first, so accept does not compare the field with its own earlier value. A
        // length "12" continued by "3" becomes "12 3" and fails.
        auto [name, value] = m_headers.takeLast();
        value += ' ' + text.trimmed().toByteArray();
        return accept(name, value);
    }
    const qsizetype colon = text.indexOf(':');
    const QByteArrayView name = colon > 0 ? text.first(colon) : QByteArrayView();
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenCharacter))
        return fail(u"The answer has a malformed header field."_s);
    return accept(name.toByteArray(), text.sliced(colon + 1).trimmed().toByteArray());
}

bool AnswerHead::accept(const QByteArray& name, const QByteArray& value)
{
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        const QByteArray earlier = header("Content-Length");
        // Eighteen digits always fit in 64 bits. A repeated length is compared as text: "5" twice
        // passes, "5" and "05" do not.
        if (value.isEmpty() || value.size() > 18 ||
            !std::all_of(value.begin(), value.end(), isDigit) ||
            (!earlier.isEmpty() && earlier != value))
            return fail(u"The answer's Content-Length is not valid."_s);
    }
    if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 &&
        value.toLower().contains("chunked"))
        m_chunked = true;
    m_headers.append({name, value});
    return true;
}

QByteArray AnswerHead::header(QByteArrayView name) const
{
    // The first field of that name wins; a missing field and an empty value both give an empty
    // result.
    for (const auto& [field, value] : m_headers) {
        if (QByteArrayView(field).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool AnswerHead::framingInDoubt() const
{
    return m_chunked && (m_http10 || !header("Content-Length").isEmpty());
}

bool AnswerHead::fail(const QString& why)
{
    m_error = why;
    return false;
}
