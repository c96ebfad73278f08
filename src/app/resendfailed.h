// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

class Relay;

// A length of time as written on the command line: a whole number followed by s, m, h or d
// ("90m", "2d"); nothing when it is no such text.
std::optional<std::chrono::seconds> durationFrom(const QString& text);

// Sends the calls of the relay's ledger that were not delivered (failed, given up or
// interrupted), made at `since` or later (any when invalid), once more, with a line for each
// outcome and one for the sum. Returns the exit status: 0 when every one was delivered (or none
// waited), 1 when not.
int resendFailed(Relay& relay, const QDateTime& since);
