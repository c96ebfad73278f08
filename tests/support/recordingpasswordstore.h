// SPDX-License-Identifier: MIT
#pragma once

#include "settings/passwordstore.h"

#include <QStringList>

// Stands in for the credential store: holds one password in memory, records every write, and
// can be made to fail like a store that cannot be reached.
class RecordingPasswordStore : public PasswordStore
{
public:
    ReadResult read(std::chrono::milliseconds) const override
    {
        ++reads;
        if (!unreachable.isEmpty())
            return {ReadResult::Outcome::Failed, {}, unreachable};
        if (!stored)
            return {ReadResult::Outcome::NotFound, {}, {}};
        return {ReadResult::Outcome::Found, *stored, {}};
    }

    Outcome write(const QString& text, std::chrono::milliseconds) const override
    {
        if (!unreachable.isEmpty())
            return Outcome::failure(unreachable);
        writes.append(text);
        stored = text;
        return Outcome::success();
    }

    // The password held; nothing when there is no entry.
    mutable std::optional<QString> stored;
    // Not empty: every call fails with this reason.
    QString unreachable;
    mutable int reads = 0;
    mutable QStringList writes;
};
