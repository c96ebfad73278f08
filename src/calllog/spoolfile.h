// SPDX-License-Identifier: MIT
#pragma once

#include "calllog/loggedcall.h"
#include "common/outcome.h"

#include <QList>
#include <QString>

// Records that the call log did not take by the end of a run, kept for the next start: one
// record per line, its nine values as a JSON object named by their columns. The file is its
// user's alone (0600), whatever the process's file mode creation mask.
class SpoolFile
{
public:
    explicit SpoolFile(QString path);

    const QString& path() const { return m_path; }
    bool exists() const;
    // The records of the file in their order. A line that holds no record is left out, with a
    // line on standard output that shows it.
    QList<LoggedCall> read() const;
    // Replaces the file with these records in one step: a reader finds the old file or the new
    // one, never a part of either.
    Outcome write(const QList<LoggedCall>& calls) const;
    void remove() const;

    // A record as one line of the file, and of standard output: its values named by their
    // columns, every character kept.
    static QString recordText(const LoggedCall& call);

private:
    QString m_path;
};
