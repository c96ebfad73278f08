// SPDX-License-Identifier: MIT
#include "app/onecopyperuser.h"

#include "settings/settingsstore.h"

#include <QDir>
#include <QFileInfo>

QString OneCopyPerUser::lockFile()
{
    const QFileInfo settings(SettingsStore().fileName());
    QDir().mkpath(settings.absolutePath());
    return settings.absoluteDir().filePath(QStringLiteral("cidrelay.lock"));
}

OneCopyPerUser::OneCopyPerUser() : m_fileName(lockFile()), m_lock(m_fileName)
{
    // A lock left by a copy that did not end normally is taken over.
    m_locked = m_lock.tryLock(0);
}

bool OneCopyPerUser::waitForLock(std::chrono::milliseconds timeout)
{
    if (!m_locked)
        m_locked = m_lock.tryLock(static_cast<int>(timeout.count()));
    return m_locked;
}
