// SPDX-License-Identifier: MIT
#pragma once

#include "common/outcome.h"

#include <QString>

#include <chrono>

// Where the authentication password is kept: one entry, read and written whole. Each call
// waits for the store's answer, but no longer than the caller can afford at that moment.
class PasswordStore
{
public:
    virtual ~PasswordStore() = default;

    struct ReadResult
    {
        enum class Outcome { Found, NotFound, Failed };
        Outcome outcome = Outcome::Failed;
        // The password when found.
        QString text;
        // Why the store could not be used, when failed.
        QString error;
    };
    virtual ReadResult read(std::chrono::milliseconds answerTimeout) const = 0;

    // Creates or replaces the entry.
    virtual Outcome write(const QString& text, std::chrono::milliseconds answerTimeout) const = 0;
};
