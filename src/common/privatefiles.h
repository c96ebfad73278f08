// SPDX-License-Identifier: MIT
#pragma once

#include "common/outcome.h"

#include <QByteArray>
#include <QString>

// The call log, the delivery records, the settings (which may hold a password) and the lock
// are personal: from the first call on, every file the process creates is its user's alone
// (0600, folders 0700). Called at the start of each program, before any file is made.
void createFilesPrivately();

// One line on standard output when the file at `path` exists and users other than its owner
// may read it; `holds` says what it holds ("call records", "a password"). Its mode stays.
void sayIfReadableByOthers(const QString& path, const QString& holds);

// Replaces the file at `path` with `content` in one step, on the disk before it takes the old
// one's place, readable by its user alone: a reader finds the old file or the new one, never a
// part of either.
Outcome replaceFilePrivately(const QString& path, const QByteArray& content);
