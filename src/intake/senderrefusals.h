// SPDX-License-Identifier: MIT
#pragma once

#include "intake/linepace.h"

#include <QHash>
#include <QHostAddress>
#include <QString>

// The datagrams refused because their sender is not in allowed_senders: counted, and told in
// at most one line per sender per minute. Within a minute at most `namedSenders` senders are
// told apart; refusals from further ones (a flood with forged senders) share one line, so
// neither memory nor the journal grows with the number of senders.
class SenderRefusals
{
public:
    static constexpr std::chrono::minutes lineInterval{1};
    static constexpr qsizetype namedSenders = 1000;

    // A datagram from `sender` was refused at `now`.
    void refuse(const QHostAddress& sender, LinePace::TimePoint now);
    // Tells the refusals whose line has become due, and forgets senders quiet for a minute.
    void tellDue(LinePace::TimePoint now);
    // Tells every refusal not told yet, due or not (at the end).
    void tellUntold();
    // Nothing is left to tell or to forget.
    bool idle() const { return m_senders.isEmpty() && m_others.untold() == 0; }

    quint64 total() const { return m_total; }
    // The sender of the last datagram refused.
    QHostAddress lastSender() const { return m_lastSender; }

private:
    QHash<QHostAddress, LinePace> m_senders;
    LinePace m_others{lineInterval};
    quint64 m_total = 0;
    QHostAddress m_lastSender;
};
