// SPDX-License-Identifier: MIT
#include "ledger/deliveryentry.h"

#include "common/timetext.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Translates delivery states and kinds to their ledger names and back, using one table for both
// directions so that they cannot disagree. It also converts times to and from ledger text, and
// judges from an entry's outcome whether its request may have gone out. A new state or kind needs
// a row in its table: without one its name comes out empty and cannot be read back.
const std::array stateNames = {
    std::pair{DeliveryState::Pending, u"pending"_s},
    std::pair{DeliveryState::Delivered, u"delivered"_s},
    std::pair{DeliveryState::Failed, u"failed"_s},
    std::pair{DeliveryState::GivenUp, u"given-up"_s},
    std::pair{DeliveryState::Interrupted, u"interrupted"_s},
    std::pair{DeliveryState::NotForwarded, u"not-forwarded"_s},
};

const std::array kindNames = {
    std::pair{DeliveryKind::AuthenticatedGet, u"get-auth"_s},
    std::pair{DeliveryKind::PlainPost, u"post"_s},
};

template <typename Value, size_t size>
QString nameOf(const std::array<std::pair<Value, QString>, size>& names, Value value)
{
    for (const auto& [known, name] : names) {
        if (known == value)
            return name;
    }
    return {};
}

// The match is exact, case included. An unknown name gives nullopt, so the caller decides what to
// do with it.
template <typename Value, size_t size>
std::optional<Value> valueNamed(const std::array<std::pair<Value, QString>, size>& names,
                                const QString& name)
{
    for (const auto& [value, known] : names) {
        if (known == name)
            return value;
    }
    return std::nullopt;
}

} // namespace

QString deliveryStateName(DeliveryState state)
{
    return nameOf(stateNames, state);
}

std::optional<DeliveryState> deliveryStateNamed(const QString& name)
{
    return valueNamed(stateNames, name);
}

QString deliveryKindName(DeliveryKind kind)
{
    return nameOf(kindNames, kind);
}

std::optional<DeliveryKind> deliveryKindNamed(const QString& name)
{
    return valueNamed(kindNames, name);
}

QString ledgerTime(const QDateTime& time)
{
    return isoUtcText(time);
}

// Text that is not a valid time gives an invalid QDateTime.
QDateTime ledgerTimeFrom(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

const QString stoppedAfterSending =
    u"The relay stopped before the answer came; the request may have gone out, so the service "
    u"may have the call."_s;
// This text is also compared with stored errors: after a change of its wording, entries written
// earlier would count as possibly sent.
const QString stoppedBeforeSending = u"The relay stopped before it was sent."_s;

bool DeliveryEntry::mayHaveReachedTheService() const
{
    return outcome.state == DeliveryState::Interrupted &&
           (outcome.attempts > 0 || outcome.lastError != stoppedBeforeSending);
}

QString recordName(const QString& record)
{
    // The record may hold line ends and runs of padding; simplified turns each run of white space
    // into one space, so the name fits on one line.
    return record.isEmpty() ? u"Test send"_s : u"Record \"%1\""_s.arg(record.simplified());
}
