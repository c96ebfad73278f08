// SPDX-License-Identifier: MIT
#pragma once

#include <QSettings>
#include <QString>

// The per-user preferences of cidrelay: QSettings in the platform's native format under the
// organisation and application "cidrelay" (on Linux ~/.config/cidrelay/cidrelay.conf). The
// file may have been edited by hand, so every read copes with whatever it holds.
class SettingsStore
{
public:
    // The user's own settings file.
    SettingsStore();
    // Another file of the same format (a system service's configuration).
    explicit SettingsStore(const QString& fileName);

    bool contains(const QString& key) const;
    // The text stored under `key`; `absent` when there is none.
    QString text(const QString& key, const QString& absent = {}) const;
    // The boolean stored under `key`; false when there is none.
    bool boolean(const QString& key) const;

    void setText(const QString& key, const QString& text);
    void setBoolean(const QString& key, bool value);
    void remove(const QString& key);

    // Takes in what another program wrote to the file since it was last read.
    void refresh() { m_settings.sync(); }
    // Writes the changes to disk now; false when they could not be written.
    bool save();
    QString fileName() const;

private:
    QSettings m_settings;
};
