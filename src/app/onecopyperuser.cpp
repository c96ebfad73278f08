#include "app/onecopyperuser.h"

#include "settings/settingsstore.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString lockFileNextToSettings()
{
    const QFileInfo settings(SettingsStore().fileName());
    QDir().mkpath(settings.absolutePath());
    return settings.absoluteDir().filePath(QStringLiteral("cidrelay.lock"));
}

} // namespace

OneCopyPerUser::OneCopyPerUser() : m_fileName(lockFileNextToSettings()), m_lock(m_fileName)
{
    // A lock left by a copy that did not end normally is taken over.
    m_locked = m_lock.tryLock(0);
}
