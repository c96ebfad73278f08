// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The head of an answer, checked line by line as it arrives, since the service is not trusted:
// a status line that is not HTTP/1, a field whose name is not a token or whose value holds a CR
// or NUL, a Content-Length that cannot be read or that differs from an earlier one, or a head
// longer than maxBytes makes it invalid, with a reason. An interim 1xx head is passed over; a
// field folded onto the next line goes on there.
class AnswerHead
{
public:
    static constexpr qsizetype maxBytes = 64 * 1024;

    // Takes one line with its line end (CR LF or LF); false once the head is not valid.
    bool take(QByteArrayView line);

    // Why the head is not valid; empty while it is.
    const QString& error() const { return m_error; }
    // The status line of the final answer has been read, and with it the status.
    bool statusLineRead() const { return m_status.has_value(); }
    std::optional<int> status() const { return m_status; }
    // The empty line that ends the head of the final answer has been read.
    bool complete() const { return m_complete; }
    QByteArray header(QByteArrayView name) const;
    bool chunked() const { return m_chunked; }
    // Its body is framed in a way that leaves where it ends in doubt (chunks from an HTTP/1.0
    // service, or chunks and a length): read as it says, but the connection is not trusted
    // with another request.
    bool framingInDoubt() const;

private:
    bool statusLine(QByteArrayView text);
    bool field(QByteArrayView text);
    // Keeps a field whose name is a token, once its value is checked.
    bool accept(const QByteArray& name, const QByteArray& value);
    bool fail(const QString& why);

    qsizetype m_bytes = 0;
    std::optional<int> m_status;
    bool m_http10 = false;
    bool m_chunked = false;
    bool m_complete = false;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QString m_error;
};
