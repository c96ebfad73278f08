// SPDX-License-Identifier: MIT
#pragma once

#include <QLockFile>
#include <QString>

#include <chrono>

// One copy of the window per user: a second one would fail to listen and, on closing, write
// its empty controls over the first one's settings. The lock stands next to the user's
// settings file and goes with the process, however it ends.
class OneCopyPerUser
{
public:
    OneCopyPerUser();

    // Whether this is the only copy (the lock is ours).
    bool isOnlyCopy() const { return m_locked; }
    // Waits up to `timeout` for the copy that holds the lock to end; true once it is ours.
    bool waitForLock(std::chrono::milliseconds timeout);
    QString lockFileName() const { return m_fileName; }

    // The lock file of the user's settings folder.
    static QString lockFile();

private:
    QString m_fileName;
    QLockFile m_lock;
    bool m_locked = false;
};
