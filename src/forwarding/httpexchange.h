// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

// One request sent and its answer read, by whichever client carries it (see HttpExchanges).
// Once started, it emits readyRead as the answer's body arrives and finished once, when it has
// ended; abort() ends it at once, with finished emitted before it returns.
class HttpExchange : public QObject
{
    Q_OBJECT

public:
    enum class Ending {
        Running,
        // A complete answer, whatever its status.
        Answered,
        // Ended by abort().
        Aborted,
        // The connection broke after the request went out and before the answer's head was
        // complete.
        BrokenBeforeAnswer,
        // Any other failure; errorString() says which.
        Failed,
    };

    using QObject::QObject;

    // Sends the request, if its client has not already; signals come only after this.
    virtual void start() {}
    virtual QByteArray read(qint64 maxBytes) = 0;
    virtual void abort() = 0;
    // A field of the answer's head, once it has been read.
    virtual QByteArray header(const QByteArray& name) const = 0;

    Ending ending() const { return m_ending; }
    bool isRunning() const { return m_ending == Ending::Running; }
    // The answer's status, once its status line has been read.
    std::optional<int> status() const { return m_status; }
    const QString& errorString() const { return m_errorString; }

Q_SIGNALS:
    // The request went out (once for each time, should a client send it again on its own).
    void requestSent();
    void readyRead();
    void finished();

protected:
    void setStatus(int status) { m_status = status; }
    // Ends the exchange and emits finished.
    void endWith(Ending ending, const QString& errorString = {});

private:
    Ending m_ending = Ending::Running;
    std::optional<int> m_status;
    QString m_errorString;
};
