// SPDX-License-Identifier: MIT
#pragma once

#include "common/outcome.h"
#include "ledger/deliveryentry.h"

#include <QList>
#include <QString>

// Changes to the delivery ledger that it could not write by the end of a run (a file locked by
// another program, a full disk), kept in a file beside it for the next start, which writes
// them before anything else: one change per line, a JSON object. The file is its user's alone.
class LedgerSpool
{
public:
    struct Change
    {
        enum class Kind { Add, Update, UpdateParked };
        Kind kind = Kind::Update;
        // Add: the entry as it is to be written.
        DeliveryEntry entry = {};
        // Update: the entry's key; UpdateParked: the places of the parked requests.
        QString key = {};
        qint64 first = 0;
        qint64 last = 0;
        DeliveryOutcome outcome = {};
        QDateTime at = {};
        // Update: the entry's new URL, where it gets one.
        QString url = {};
    };

    // Beside the ledger at `ledgerPath`.
    explicit LedgerSpool(const QString& ledgerPath);

    const QString& path() const { return m_path; }
    bool exists() const;
    // The changes of the file in their order. A line that holds no change is left out, with a
    // line on standard output that shows it.
    QList<Change> read() const;
    // Keeps `changes` after those the file already holds, in one step.
    Outcome append(const QList<Change>& changes) const;
    void remove() const;

private:
    QString m_path;
};
