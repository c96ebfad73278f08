// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

// One request sent and its answer read (see HttpClient). Once started, it tells its observer
// each time the request goes out, as the answer's body arrives and once when it has ended;
// abort() ends it at once, and tells before it returns.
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

    // Who is told what happens to an exchange: the delivery that sent it. Told directly rather
    // than through signals, whose connections would be made and broken for every request.
    class Observer
    {
    public:
        // The request went out: once, or twice when a kept-alive connection closed before any
        // byte of the answer and it went again on a fresh one.
        virtual void requestSent(HttpExchange* exchange) = 0;
        // More of the answer's body can be read.
        virtual void readyRead(HttpExchange* exchange) = 0;
        virtual void finished(HttpExchange* exchange) = 0;

    protected:
        ~Observer() = default;
    };

    using QObject::QObject;

    // Who is told from now on; nobody once it is null.
    void setObserver(Observer* observer) { m_observer = observer; }

    // Sends the request, if its client has not already; the observer is told only after this.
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

protected:
    void setStatus(int status) { m_status = status; }
    void tellRequestSent()
    {
        if (m_observer)
            m_observer->requestSent(this);
    }
    void tellReadyRead()
    {
        if (m_observer)
            m_observer->readyRead(this);
    }
    // Ends the exchange and tells the observer.
    void endWith(Ending ending, const QString& errorString = {});

private:
    Observer* m_observer = nullptr;
    Ending m_ending = Ending::Running;
    std::optional<int> m_status;
    QString m_errorString;
};
