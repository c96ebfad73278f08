// SPDX-License-Identifier: MIT
#include "intake/allowedsenders.h"

#include "window/settingkeys.h"

#include <QRegularExpression>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Network = std::pair<QHostAddress, int>;

constexpr int ipv4Bits = 32;
constexpr int ipv6Bits = 128;
// An IPv4 address mapped into IPv6 is ::ffff: followed by its 32 bits.
constexpr int mappedPrefixBits = ipv6Bits - ipv4Bits;

// Four decimal numbers of 0 to 255 without leading zeros. The address parser also takes
// "192.168.1" (as 192.168.0.1), "010.0.0.1" (octal) and plain numbers, none of which an
// installer means.
bool isDottedQuad(const QString& text)
{
    static const QRegularExpression quad(
        uR"(^(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$)"_s);
    return quad.match(text).hasMatch();
}

// An IPv6 address may end in an IPv4 one ("::ffff:192.168.1.50"), held to the same form.
bool isWrittenPlainly(const QString& address)
{
    // Without a colon it can only be IPv4, so host names and other words fail here too.
    if (!address.contains(u':'))
        return isDottedQuad(address);
    return !address.contains(u'.') || isDottedQuad(address.section(u':', -1));
}

// An IPv4 network written in IPv6 becomes the IPv4 network, as IPv4 senders are compared in
// their plain form.
Network plainNetwork(const Network& network)
{
    const QHostAddress address = plainAddress(network.first);
    if (address.protocol() == network.first.protocol() || network.second < mappedPrefixBits)
        return network;
    return {address, network.second - mappedPrefixBits};
}

std::optional<Network> networkOf(const QString& entry)
{
    const QString address = entry.section(u'/', 0, 0);
    if (!isWrittenPlainly(address))
        return std::nullopt;
    if (!entry.contains(u'/')) {
        const QHostAddress host(address);
        if (host.isNull())
            return std::nullopt;
        return plainNetwork(
            {host, host.protocol() == QAbstractSocket::IPv4Protocol ? ipv4Bits : ipv6Bits});
    }
    const QString mask = entry.section(u'/', 1);
    if (mask.contains(u'.') && !isDottedQuad(mask))
        return std::nullopt;
    const Network network = QHostAddress::parseSubnet(entry);
    // parseSubnet() reports failure as a null address with length -1.
    if (network.first.isNull() || network.second < 0)
        return std::nullopt;
    return plainNetwork(network);
}

QString textOf(const Network& network)
{
    const bool host =
        network.second ==
        (network.first.protocol() == QAbstractSocket::IPv4Protocol ? ipv4Bits : ipv6Bits);
    return host ? network.first.toString()
                : u"%1/%2"_s.arg(network.first.toString()).arg(network.second);
}

QString quoted(const QStringList& entries)
{
    // The separator carries the inner quotes, so a and b become "a", "b".
    return u"\""_s + entries.join(u"\", \""_s) + u"\""_s;
}

} // namespace

QHostAddress plainAddress(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : address;
}

AllowedSenders AllowedSenders::fromText(const QString& text)
{
    static const QRegularExpression separators(u"[\\s,]+"_s);
    AllowedSenders senders;
    const QStringList entries = text.split(separators, Qt::SkipEmptyParts);
    // Nothing but blanks and commas lists nobody: everyone, as with no list.
    if (entries.isEmpty())
        return senders;
    // Set before any entry is read: if none can be, m_networks stays empty and allows() refuses
    // every sender.
    senders.m_everyone = false;
    for (const QString& entry : entries) {
        if (const std::optional<Network> network = networkOf(entry))
            senders.m_networks.append(*network);
        else
            senders.m_unreadable.append(entry);
    }
    return senders;
}

bool AllowedSenders::allows(const QHostAddress& sender) const
{
    if (m_everyone)
        return true;
    const QHostAddress address = plainAddress(sender);
    return std::ranges::any_of(m_networks, [&address](const Network& network) {
        return address.isInSubnet(network.first, network.second);
    });
}

QStringList AllowedSenders::entries() const
{
    QStringList texts;
    for (const Network& network : m_networks)
        texts.append(textOf(network));
    return texts;
}

QString AllowedSenders::problem() const
{
    if (m_unreadable.isEmpty())
        return {};
    const QString key = allowedSendersSetting.key.toString();
    // Key and entries go into one arg() call: with two calls in a row, a "%1" or "%2" inside a
    // written entry could be taken for a place to fill.
    if (m_networks.isEmpty())
        return u"%1 lists no address or network that can be read (%2): every datagram is "
               u"refused."_s.arg(key, quoted(m_unreadable));
    return u"%1: left out %2, neither an address nor a network."_s.arg(key, quoted(m_unreadable));
}

QStringList AllowedSenders::lines() const
{
    QStringList lines;
    if (const QString wrong = problem(); !wrong.isEmpty())
        lines.append(wrong);
    // Left out when no network could be read, as the problem line already says that everything is
    // refused. A list that allows everyone has neither line, so the result is empty.
    if (!m_networks.isEmpty())
        lines.append(u"Datagrams are accepted only from %1 (%2)."_s.arg(
            entries().join(u", "_s), allowedSendersSetting.key.toString()));
    return lines;
}
