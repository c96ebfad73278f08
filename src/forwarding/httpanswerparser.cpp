// SPDX-License-Identifier: MIT
#include "forwarding/httpanswerparser.h"

#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A chunk's size line: its digits and any extension.
constexpr qsizetype maxChunkLineBytes = 1024;

// Parses an HTTP/1.x answer piece by piece. The feed loop passes the bytes left to the step for
// the current state, and each step returns how many it took; an unfinished line waits in m_line
// for the next call. The end of the head settles the framing, which decides how the body is read,
// with m_remaining counting down a body or a chunk. A fault goes through fail, which stops the
// loop. The owner has to call closed when the connection ends, since a body with neither length
// nor chunks completes in no other way.
QString headTooLong()
{
    return u"The answer's header is longer than %1 KiB."_s.arg(HttpAnswerParser::maxHeadBytes /
                                                               1024);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The tokens of a list-valued field: its comma-separated pieces, trimmed, the empty ones
// included, read where they lie.
class Tokens
{
public:
    explicit Tokens(QByteArrayView value) : m_rest(value) {}

    // The next token; nothing after the last.
    std::optional<QByteArrayView> next()
    {
        if (m_done)
            return std::nullopt;
        const qsizetype comma = m_rest.indexOf(',');
        // What follows the last comma is a token even when empty: "5," gives "5" and then "",
        // which makes such a Content-Length invalid.
        if (comma < 0) {
            m_done = true;
            return m_rest.trimmed();
        }
        const QByteArrayView token = m_rest.first(comma).trimmed();
        m_rest = m_rest.sliced(comma + 1);
        return token;
    }

private:
    QByteArrayView m_rest;
    bool m_done = false;
};

// Whether the list-valued `value` holds `token`, in any case.
bool hasToken(QByteArrayView value, QByteArrayView token)
{
    Tokens tokens(value);
    while (const std::optional<QByteArrayView> each = tokens.next()) {
        if (each->compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The last token of the list-valued `value`.
QByteArrayView lastToken(QByteArrayView value)
{
    Tokens tokens(value);
    QByteArrayView last;
    while (const std::optional<QByteArrayView> each = tokens.next())
        last = *each;
    return last;
}

// A decimal length of at most 18 digits (no sign, no spaces inside), or -1.
qint64 decimalLength(QByteArrayView text)
{
    // Eighteen digits fit in a qint64, so the conversion below cannot overflow.
    if (text.isEmpty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), isDigit))
        return -1;
    return text.toLongLong();
}

// A chunk's size: at most 15 hexadecimal digits before any extension, or -1.
qint64 chunkSize(QByteArrayView line)
{
    const qsizetype extension = line.indexOf(';');
    const QByteArrayView digits = (extension < 0 ? line : line.first(extension)).trimmed();
    // Fifteen hexadecimal digits are 60 bits, which fit in a qint64.
    if (digits.isEmpty() || digits.size() > 15)
        return -1;
    bool ok = false;
    const qint64 size = digits.toLongLong(&ok, 16);
    // The conversion alone would also take a sign, so the digits are checked one by one and "+5"
    // is refused.
    return ok && size >= 0 &&
                   std::all_of(digits.begin(), digits.end(),
                               [](char c) {
                                   return isDigit(c) || (c >= 'a' && c <= 'f') ||
                                          (c >= 'A' && c <= 'F');
                               })
               ? size
               : -1;
}

} // namespace

qsizetype HttpAnswerParser::feed(QByteArrayView data, QByteArray& body)
{
    qsizetype taken = 0;
    // Each step takes at least one byte, because a length or a chunk's data is not entered with
    // nothing remaining; that is what ends the loop.
    while (taken < data.size() && (m_state == State::Head || m_state == State::Body)) {
        const QByteArrayView rest = data.sliced(taken);
        if (m_state == State::Head) {
            taken += feedHead(rest);
        } else if (m_framing == Framing::Chunked) {
            taken += feedChunked(rest, body);
        } else if (m_framing == Framing::Length) {
            taken += takeRemaining(rest, body);
            if (m_remaining == 0)
                m_state = State::Complete;
        } else {
            body.append(rest);
            taken += rest.size();
        }
    }
    return taken;
}

void HttpAnswerParser::closed()
{
    // A body cut short of its length or its last chunk stays in State::Body, so the owner can tell
    // it from a complete one.
    if (m_state == State::Body && m_framing == Framing::UntilClosed)
        m_state = State::Complete;
}

QByteArray HttpAnswerParser::header(QByteArrayView name) const
{
    // The first field of that name wins. A missing field and an empty one both give an empty
    // value.
    for (const auto& [fieldName, value] : m_headers) {
        if (name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

qsizetype HttpAnswerParser::takeRemaining(QByteArrayView data, QByteArray& body)
{
    // Compared as qint64, so a large remaining length is not narrowed before it is capped by the
    // data's size.
    const qsizetype count = static_cast<qsizetype>(std::min<qint64>(m_remaining, data.size()));
    body.append(data.first(count));
    m_remaining -= count;
    return count;
}

qsizetype HttpAnswerParser::takeLine(QByteArrayView data, bool& complete)
{
    const qsizetype end = data.indexOf('\n');
    complete = end >= 0;
    const qsizetype taken = complete ? end + 1 : data.size();
    m_line.append(data.first(complete ? end : taken));
    // Removed only once the line is complete, as the carriage return may have come in an earlier
    // piece than the line feed.
    if (complete && m_line.endsWith('\r'))
        m_line.chop(1);
    return taken;
}

qsizetype HttpAnswerParser::feedHead(QByteArrayView data)
{
    // A whole line that arrived in one piece is read where it lies, without a copy.
    if (const qsizetype end = data.indexOf('\n');
        end >= 0 && m_line.isEmpty() && m_headBytes + end + 1 <= maxHeadBytes) {
        m_headBytes += end + 1;
        QByteArrayView line = data.first(end);
        if (line.endsWith('\r'))
            line.chop(1);
        headLine(line);
        return end + 1;
    }
    bool complete = false;
    const qsizetype taken = takeLine(data, complete);
    m_headBytes += taken;
    // Checked for unfinished lines too, so a line that never ends cannot grow m_line past the
    // limit.
    if (m_headBytes > maxHeadBytes)
        fail(headTooLong());
    else if (complete)
        headLine(std::exchange(m_line, {}));
    return taken;
}

void HttpAnswerParser::headLine(QByteArrayView line)
{
    if (!m_statusRead) {
        // An empty line before the status line is passed over, as a client should.
        if (!line.isEmpty())
            statusLine(line);
        return;
    }
    if (line.isEmpty()) {
        headEnded();
        return;
    }
    // The continuation is joined to the last field's value by one space: "a" followed by "   b"
    // gives "a b".
    if (line.front() == ' ' || line.front() == '\t') {
        // A field folded onto a further line.
        if (m_headers.isEmpty())
            fail(u"The answer has a malformed header field."_s);
        else
            m_headers.last().second += ' ' + line.trimmed().toByteArray();
        return;
    }
    const qsizetype colon = line.indexOf(':');
    // A missing or leading colon leaves the name empty, and a space before the colon stays in it;
    // both are refused below.
    const QByteArrayView name = colon > 0 ? line.first(colon) : QByteArrayView();
    if (name.isEmpty() || name.contains(' ') || name.contains('\t')) {
        fail(u"The answer has a malformed header field."_s);
        return;
    }
    m_headers.append({name.toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
}

void HttpAnswerParser::statusLine(QByteArrayView line)
{
    // HTTP/1.x SSS[ reason], the status from 100
    const bool valid = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line[7]) &&
                       line[8] == ' ' && isDigit(line[9]) && isDigit(line[10]) &&
                       isDigit(line[11]) && line[9] != '0' &&
                       (line.size() == 12 || line[12] == ' ');
    if (!valid) {
        fail(u"The answer's status line is not valid HTTP."_s);
        return;
    }
    // Any minor version but 0 is treated as 1.1. In "HTTP/1.1 200 OK" the digit at index 7 is "1"
    // and the three from index 9 give 200.
    m_http11 = line[7] != '0';
    m_status = line.sliced(9, 3).toInt();
    m_statusRead = true;
}

void HttpAnswerParser::headEnded()
{
    // Tested before the interim answers, or 101 would be passed over as one of them.
    if (m_status == 101) {
        fail(u"The service switched to another protocol."_s);
        return;
    }
    if (m_status < 200) {
        // An interim answer; the final one follows.
        m_statusRead = false;
        // The fields of the interim answer must not mix with the final one's. m_headBytes is kept,
        // so a run of interim answers shares one maxHeadBytes with the final head.
        m_headers.clear();
        return;
    }
    const QByteArray connection = header("Connection");
    // HTTP/1.1 connections persist unless told to close; with 1.0 it is the other way round.
    m_keepAlive = m_http11 ? !hasToken(connection, "close") : hasToken(connection, "keep-alive");
    m_state = State::Body;
    // These statuses have no body whatever the fields say, so the length fields are not even read.
    // The framing stays None, which does not stop the connection from being kept.
    if (m_status == 204 || m_status == 304) {
        m_state = State::Complete;
        return;
    }
    const QByteArray transferEncoding = header("Transfer-Encoding");
    qint64 length = -1;
    bool hasLength = false;
    for (const auto& [name, value] : std::as_const(m_headers)) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        Tokens tokens(value);
        // Repeated lengths are accepted when they agree: "5, 5" is 5, while "5, 6" fails the
        // answer.
        while (const std::optional<QByteArrayView> each = tokens.next()) {
            const qint64 parsed = decimalLength(*each);
            if (parsed < 0 || (hasLength && parsed != length)) {
                fail(u"The answer's Content-Length is not valid."_s);
                return;
            }
            length = parsed;
            hasLength = true;
        }
    }
    if (!transferEncoding.isEmpty()) {
        // Only chunked as the last coding marks the body's end; with any other, the body runs
        // until the connection closes.
        m_framing = lastToken(transferEncoding).compare("chunked", Qt::CaseInsensitive) == 0
                        ? Framing::Chunked
                        : Framing::UntilClosed;
        // With both, the length is not to be trusted, nor what follows on the connection.
        if (hasLength)
            m_keepAlive = false;
    } else if (hasLength) {
        m_framing = Framing::Length;
        m_remaining = length;
        // Completed here, since no further byte may arrive to make feed do it.
        if (length == 0)
            m_state = State::Complete;
    } else {
        m_framing = Framing::UntilClosed;
    }
    // Trailer fields of a chunked body have a header section's room of their own.
    m_headBytes = 0;
}

qsizetype HttpAnswerParser::feedChunked(QByteArrayView data, QByteArray& body)
{
    if (m_chunk == Chunk::Data) {
        const qsizetype count = takeRemaining(data, body);
        if (m_remaining == 0)
            m_chunk = Chunk::DataEnd;
        return count;
    }
    bool complete = false;
    const qsizetype taken = takeLine(data, complete);
    // Trailer lines get what is left of the header's room. After a chunk's data the limit is 0, so
    // only a bare line end may follow.
    const qsizetype limit = m_chunk == Chunk::Trailer ? maxHeadBytes - m_headBytes
                            : m_chunk == Chunk::Size  ? maxChunkLineBytes
                                                      : 0;
    // A line's carriage return may have come without its line feed yet.
    const qsizetype pending = m_line.size() - (!complete && m_line.endsWith('\r') ? 1 : 0);
    // Tested before the line is complete, so an overlong one fails without waiting for its end.
    if (pending > limit) {
        fail(m_chunk == Chunk::Trailer ? headTooLong()
                                       : u"The answer's chunked body is not valid."_s);
        return taken;
    }
    if (!complete)
        return taken;
    const QByteArray line = std::exchange(m_line, {});
    switch (m_chunk) {
    case Chunk::Size:
        // "1A" leads to 26 bytes of data; "0" is the last chunk and leads to the trailer.
        m_remaining = chunkSize(line);
        if (m_remaining < 0)
            fail(u"The answer's chunked body is not valid."_s);
        else
            m_chunk = m_remaining == 0 ? Chunk::Trailer : Chunk::Data;
        break;
    case Chunk::DataEnd:
        m_chunk = Chunk::Size;
        break;
    case Chunk::Trailer:
        // Trailer fields are counted, with two bytes for the line end, and then dropped; the empty
        // line completes the answer.
        m_headBytes += line.size() + 2;
        if (line.isEmpty())
            m_state = State::Complete;
        break;
    // Not reached, as data is handled at the top; it keeps the switch complete.
    case Chunk::Data:
        break;
    }
    return taken;
}

void HttpAnswerParser::fail(const QString& why)
{
    // Body bytes already handed over stay with the caller.
    m_state = State::Invalid;
    m_error = why;
    m_line.clear();
}
