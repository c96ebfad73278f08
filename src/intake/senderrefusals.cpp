// SPDX-License-Identifier: MIT
#include "intake/senderrefusals.h"

#include "intake/allowedsenders.h"

#include "common/console.h"
#include "window/settingkeys.h"

using namespace Qt::StringLiterals;

namespace {

// Counts refused datagrams and paces the lines that report them, with one pace for each sender in
// a hash and a shared one for new senders that find the hash full. A refusal enters through
// refuse, which may tell a line at once; what is held back is told by tellDue when its time comes,
// or by tellUntold at the end. A null address stands for the shared group when a line is worded.
void tellRefused(const QHostAddress& sender, quint64 count)
{
    const QString key = allowedSendersSetting.key.toString();
    if (sender.isNull() && count == 1)
        printLine(u"Refused a datagram from a sender among too many to name each: it is not in "
                  u"%1."_s.arg(key));
    else if (sender.isNull())
        printLine(u"Refused %1 datagrams from senders too many to name each: they are not in "
                  u"%2."_s.arg(count)
                      .arg(key));
    else if (count == 1)
        printLine(
            u"Refused a datagram from %1: the sender is not in %2."_s.arg(sender.toString(), key));
    else
        printLine(u"Refused %1 datagrams from %2: the sender is not in %3."_s.arg(count).arg(
            sender.toString(), key));
}

} // namespace

void SenderRefusals::refuse(const QHostAddress& sender, LinePace::TimePoint now)
{
    ++m_total;
    m_lastSender = plainAddress(sender);
    auto found = m_senders.find(m_lastSender);
    if (found == m_senders.end()) {
        // Only a new sender can end up in the shared count: one already in the hash keeps its own
        // line even when the hash is full.
        if (m_senders.size() >= namedSenders) {
            if (const std::optional<quint64> told = m_others.count(1, now))
                tellRefused({}, *told);
            return;
        }
        found = m_senders.insert(m_lastSender, LinePace(lineInterval));
    }
    if (const std::optional<quint64> told = found->count(1, now))
        tellRefused(found.key(), *told);
}

void SenderRefusals::tellDue(LinePace::TimePoint now)
{
    // An entry with untold refusals stays, since erasing it would lose their count. The erase
    // returns the next entry, so the iterator is advanced only when the sender is kept.
    for (auto sender = m_senders.begin(); sender != m_senders.end();) {
        if (const std::optional<quint64> told = sender->due(now))
            tellRefused(sender.key(), *told);
        // A sender quiet for a minute gets its next line at once anyway.
        if (sender->untold() == 0 && sender->quietSince(now))
            sender = m_senders.erase(sender);
        else
            ++sender;
    }
    if (const std::optional<quint64> told = m_others.due(now))
        tellRefused({}, *told);
}

void SenderRefusals::tellUntold()
{
    for (auto sender = m_senders.begin(); sender != m_senders.end(); ++sender)
        if (const quint64 told = sender->takeUntold())
            tellRefused(sender.key(), told);
    if (const quint64 told = m_others.takeUntold())
        tellRefused({}, told);
}
