// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

// Reads the answer to a request (never HEAD) as it arrives, in pieces of any size: its status
// line and header fields, then its body by Content-Length, by chunks or up to the connection's
// end. Interim 1xx answers are passed over. The service is not trusted: a header section longer
// than maxHeadBytes, a malformed line or a length that cannot be read makes the answer invalid
// instead of growing memory or guessing where it ends.
class HttpAnswerParser
{
public:
    static constexpr qsizetype maxHeadBytes = 64 * 1024;

    enum class State { Head, Body, Complete, Invalid };

    // Takes the bytes that arrived; the body's bytes are appended to `body`. Returns how many
    // were taken: fewer than given only once the answer is complete or invalid.
    qsizetype feed(QByteArrayView data, QByteArray& body);
    // The connection ended: completes a body that runs up to its end.
    void closed();

    State state() const { return m_state; }
    // Why the answer is invalid.
    const QString& error() const { return m_error; }
    // Once the head has been read: the status and the header fields.
    bool headRead() const { return m_state == State::Body || m_state == State::Complete; }
    int status() const { return m_status; }
    QByteArray header(QByteArrayView name) const;
    // The connection may carry another request once this answer is complete.
    bool keepsAlive() const { return m_keepAlive && m_framing != Framing::UntilClosed; }

private:
    enum class Framing { None, Length, Chunked, UntilClosed };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    qsizetype feedHead(QByteArrayView data);
    qsizetype feedChunked(QByteArrayView data, QByteArray& body);
    // Takes what is left of a length (of the body or of a chunk) into `body`.
    qsizetype takeRemaining(QByteArrayView data, QByteArray& body);
    // Takes bytes up to a line's end into m_line; a complete line is then left there.
    qsizetype takeLine(QByteArrayView data, bool& complete);
    // Each fails the answer when its line is not valid.
    void headLine(QByteArrayView line);
    void statusLine(QByteArrayView line);
    void headEnded();
    void fail(const QString& why);

    State m_state = State::Head;
    QString m_error;
    QByteArray m_line;
    qsizetype m_headBytes = 0;
    int m_status = 0;
    bool m_statusRead = false;
    bool m_http11 = false;
    bool m_keepAlive = false;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    Framing m_framing = Framing::None;
    Chunk m_chunk = Chunk::Size;
    qint64 m_remaining = 0;
};
