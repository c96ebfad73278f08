// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The settings file of cidrelay inside the test's temporary XDG_CONFIG_HOME, as a user or an
// installer would write it.
QString settingsPath();
// Replaces the file with `content`.
void writeSettingsFile(const QByteArray& content);
// Replaces the settings file at `path` (a service's --settings file) with `content`, under a
// modification time never used before, so a reader that caches by size and time reads it.
void writeSettingsFileAt(const QString& path, const QByteArray& content);
// The file's bytes; empty when there is no file.
QByteArray settingsFileContent();
