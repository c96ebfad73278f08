// SPDX-License-Identifier: MIT
#pragma once

#include <QIODevice>

// The empty body of a forwarding request, which the client can read once and never rewind.
// When a connection breaks before the answer is complete, the client sends a request again on
// its own only if it can rewind its body; with this one it cannot, and the request ends in an
// error instead, so that each attempt reaches the service at most once.
class OneTimeBody : public QIODevice
{
public:
    explicit OneTimeBody(QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool atEnd() const override { return true; }
    qint64 bytesAvailable() const override { return 0; }
    qint64 size() const override { return 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;
};
