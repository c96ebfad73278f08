// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <utility>

// The result of an operation that can fail: success, or the reason in one line of text.
class [[nodiscard]] Outcome
{
public:
    static Outcome success() { return Outcome(); }
    static Outcome failure(QString reason) { return Outcome(std::move(reason)); }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // Why it failed; empty on success.
    const QString& error() const { return m_error; }

private:
    Outcome() = default;
    explicit Outcome(QString reason) : m_failed(true), m_error(std::move(reason)) {}

    bool m_failed = false;
    QString m_error;
};
