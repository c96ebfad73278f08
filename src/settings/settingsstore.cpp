// SPDX-License-Identifier: MIT
#include "settings/settingsstore.h"

#include <QStringList>

using namespace Qt::StringLiterals;

SettingsStore::SettingsStore()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, u"cidrelay"_s, u"cidrelay"_s)
{
    // Only the user's own file counts: what is saved is exactly what is loaded next time.
    m_settings.setFallbacksEnabled(false);
    // Each save replaces the whole file in one step (written beside it, synced, renamed): a
    // reader, or the next start after a power cut, finds the old file or the new one.
    m_settings.setAtomicSyncRequired(true);
}

SettingsStore::SettingsStore(const QString& fileName) : m_settings(fileName, QSettings::IniFormat)
{
    m_settings.setFallbacksEnabled(false);
    m_settings.setAtomicSyncRequired(true);
}

bool SettingsStore::contains(const QString& key) const
{
    return m_settings.contains(key);
}

QString SettingsStore::text(const QString& key, const QString& absent) const
{
    const QVariant value = m_settings.value(key);
    if (!value.isValid())
        return absent;
    // A hand-written value with an unquoted comma comes back as a list; keep its text.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

bool SettingsStore::boolean(const QString& key) const
{
    return m_settings.value(key).toBool();
}

void SettingsStore::setText(const QString& key, const QString& text)
{
    m_settings.setValue(key, text);
}

void SettingsStore::setBoolean(const QString& key, bool value)
{
    m_settings.setValue(key, value);
}

void SettingsStore::remove(const QString& key)
{
    m_settings.remove(key);
}

bool SettingsStore::save()
{
    m_settings.sync();
    // A format error comes from reading a hand-edited file, not from this write.
    return m_settings.status() != QSettings::AccessError;
}

QString SettingsStore::fileName() const
{
    return m_settings.fileName();
}
