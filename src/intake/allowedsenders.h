// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// The senders the relay takes datagrams from, as an installer lists them in allowed_senders:
// addresses and networks apart by blanks or commas ("192.168.1.50 10.0.0.0/24 ::1"). An empty
// list allows everyone.
class AllowedSenders
{
public:
    // Everyone.
    AllowedSenders() = default;

    // The list written in `text`. An entry that is neither an address nor a network is left
    // out, which only ever narrows the list. When entries were written but none can be read,
    // nobody is allowed: a list that cannot be read must not open the relay to everyone.
    static AllowedSenders fromText(const QString& text);

    bool allowsEveryone() const { return m_everyone; }
    bool allows(const QHostAddress& sender) const;
    // The entries left out, as written.
    const QStringList& unreadable() const { return m_unreadable; }
    // The entries in use, in their plain form ("10.0.0.0/24", "::1").
    QStringList entries() const;

    // What the relay does with the list, as lines for standard output; none for everyone.
    QStringList lines() const;
    // What is wrong with the list, for the status area; empty when every entry was read.
    QString problem() const;

private:
    bool m_everyone = true;
    QList<std::pair<QHostAddress, int>> m_networks;
    QStringList m_unreadable;
};

// `address` as an IPv4 address when it is one mapped into IPv6, the form in which a socket
// bound to every address reports IPv4 senders.
QHostAddress plainAddress(const QHostAddress& address);
