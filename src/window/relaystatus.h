// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

// What the status area of the window shows, as it happens: whether the relay listens, the last
// record, the last delivery, the last call-log failure, the records waiting for the call log,
// counts since start and the last note of the test sends. Standard output keeps its lines as well;
// this is what a shop owner sees.
class RelayStatus : public QObject
{
    Q_OBJECT

public:
    struct Delivery
    {
        // The service answered (whatever its status); otherwise `failure` says why not.
        bool answered = false;
        int httpStatus = 0;
        std::chrono::milliseconds took{0};
        QString failure;
    };

    // One line of the status area; a warning is shown in the warning colour.
    struct Line
    {
        QString text;
        bool warning = false;

        friend bool operator==(const Line&, const Line&) = default;
    };

    void listening(quint16 port);
    void notListening(quint16 port, const QString& reason);
    void recordReceived(const QString& recordText);
    void delivered(const Delivery& delivery);
    void callLogFailed(const QString& reason);
    // Why the delivery ledger cannot be written; an empty text once it can again.
    void deliveryLedgerFailed(const QString& reason);
    // How many records wait for the call log, and how many that waited have been written since
    // records began to wait.
    void callLogBacklog(qsizetype waiting, qsizetype writtenAfterWaiting);
    // A note about the last test send; an empty text takes it back.
    void note(const QString& text, bool warning);
    // How the last write of an edited password to the credential store went.
    void passwordSaved(bool ok, const QString& error);
    // Whether the user name and password go out unencrypted (plain http:) to this host.
    void credentialsInTheClear(const QString& host);
    // The kernel dropped datagrams before the relay could read them; `total` since start.
    void kernelDropped(quint64 total);
    // Datagrams were refused because their sender is not allowed; `total` since start.
    void sendersRefused(quint64 total, const QString& lastSender);
    // What is wrong with the list of allowed senders; an empty text: nothing.
    void senderListProblem(const QString& problem);
    // Why records are not forwarded (no request can be built from the URL template in use); an
    // empty text once they are. Returns whether the reason shown changed.
    bool notForwarding(const QString& reason);
    // A record was not forwarded because no request could be built.
    void recordNotForwarded();
    // Why the configuration in use cannot forward records, as soon as it changes (before a
    // record is lost); an empty text once it can.
    void cannotForward(const QString& reason);
    // What the status area says while records are not forwarded, and standard output too.
    static QString notForwardingText(const QString& reason);
    // How many calls of the delivery ledger were not delivered (failed, given up or
    // interrupted) and may be sent again.
    void callsNotDelivered(qint64 count);

    int receivedCount() const { return m_received; }
    int forwardedCount() const { return m_forwarded; }
    int failedCount() const { return m_failed; }
    int notForwardedCount() const { return m_notForwarded; }
    qint64 notDeliveredCount() const { return m_notDeliveredCount; }
    // Whether the last delivery failed (no answer, or an error status), or records arrived and
    // were not forwarded at all: the desktop is told.
    bool deliveriesFailing() const { return m_lastDeliveryWarns || m_recordsNotForwarded; }
    bool lastDeliveryFailed() const { return m_lastDeliveryWarns; }
    bool recordsNotForwarded() const { return m_recordsNotForwarded; }
    // Whether deliveries fail or the configuration in use would not forward the next record:
    // the window marks its title and the tray its icon, before a call is lost.
    bool callsAtRisk() const { return deliveriesFailing() || m_cannotForward.has_value(); }
    // The counts since start as one sentence.
    QString counts() const;
    const std::optional<Line>& lastDelivery() const;
    // Why records are not forwarded: as the last record found it, else as the configuration in
    // use stands.
    const std::optional<Line>& notForwardingLine() const
    {
        return m_notForwarding ? m_notForwarding : m_cannotForward;
    }
    const std::optional<Line>& callLogFailure() const { return m_callLog; }

    // The status area, line by line.
    QList<Line> lines() const;

Q_SIGNALS:
    void changed();

private:
    // A warning line of `text`; none for an empty text.
    static std::optional<Line> warningOrNone(const QString& text);
    // Puts `next` in place of `line`; tells of it, and returns true, when that changes it.
    bool replace(std::optional<Line>& line, std::optional<Line> next);
    // The last record and the last delivery change with every record, while the lines are read
    // far less often: they are kept as they came and written out when asked for.
    struct RecordSeen
    {
        int secondOfDay = 0;
        QString text;
    };
    struct DeliverySeen
    {
        int secondOfDay = 0;
        Delivery delivery;
    };

    // The local time of day in seconds, and as HH:mm:ss.
    int secondOfDayNow();
    QString clockNow();
    const std::optional<Line>& lastRecord() const;

    // The local offset from UTC, looked up once a minute: looking it up reads the time zone
    // file's status each time, and it changes only at the turn of a minute.
    qint64 m_offsetMinute = -1;
    int m_offsetSeconds = 0;
    std::optional<Line> m_listener;
    mutable std::optional<RecordSeen> m_recordSeen;
    mutable std::optional<Line> m_lastRecord;
    mutable std::optional<DeliverySeen> m_deliverySeen;
    mutable std::optional<Line> m_lastDelivery;
    bool m_lastDeliveryWarns = false;
    std::optional<Line> m_notForwarding;
    std::optional<Line> m_cannotForward;
    std::optional<Line> m_callLog;
    std::optional<Line> m_deliveryLedger;
    std::optional<Line> m_callLogBacklog;
    std::optional<Line> m_note;
    std::optional<Line> m_credentials;
    std::optional<Line> m_kernelDrops;
    std::optional<Line> m_refusedSenders;
    std::optional<Line> m_senderList;
    std::optional<Line> m_password;
    qint64 m_notDeliveredCount = 0;
    int m_received = 0;
    int m_forwarded = 0;
    int m_failed = 0;
    int m_notForwarded = 0;
    // Records were not forwarded since the reason was first shown.
    bool m_recordsNotForwarded = false;
};
